#include "ui/chapters/chapter_section.h"

#include "ui/chapters/assessment_section.h"
#include "ui/chapters/cert_section.h"
#include "ui/chapters/chapter_record_section.h"
#include "ui/chapters/feedback_section.h"
#include "ui/chapters/grid_form_section.h"
#include "ui/chapters/monthly_section.h"
#include "ui/chapters/rows_section.h"
#include "ui/chapters/service_section.h"

// The library is static: a section file that registered itself from a static object would be
// left out of the link, so every section file's add function is called from here.

namespace kelvora {

const ChapterSections &ChapterSections::installed()
{
    static const ChapterSections sections = [] {
        ChapterSections all;
        addAssessmentSections(all);
        addCertSections(all);
        addColregSections(all);
        addFeedbackSections(all);
        addMonthlySections(all);
        addRecordSections(all);
        addRowSections(all);
        addServiceSections(all);
        return all;
    }();
    return sections;
}

} // namespace kelvora
