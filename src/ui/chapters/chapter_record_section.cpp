/*
 * Puts one RecordChapters form into the chapter screen as a section, with a line of text that
 * takes its place when the book cannot show it. Each refresh decides anew which of the two is
 * visible.
 */
#include "ui/chapters/chapter_record_section.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"

#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };

} // namespace

RecordSection::RecordSection(ChapterFrame &frame, RecordChapters::Chapter chapter, QWidget *parent)
    : ChapterSection(frame, parent)
    , _noRows(new PlainLabel(this))
    , _forms(new RecordChapters(frame.app(), frame.book(), chapter, {}, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _noRows->setObjectName(QStringLiteral("noRows"));
    _noRows->setWordWrap(true);
    column->addWidget(_noRows);
    column->addWidget(_forms);
}

void RecordSection::refresh(const ChapterContext &context)
{
    const bool shows = RecordChapters::shows(context.package, frame().book());
    _noRows->setText(kNoRows.in(context.l10n));
    _noRows->setVisible(!shows);
    // The form is only hidden, never deleted, so the same widget comes back when a later package
    // can show it.
    _forms->setVisible(shows);
}

void addRecordSections(ChapterSections &sections)
{
    using Chapter = RecordChapters::Chapter;
    for (const auto &[key, chapter] : { std::pair { "personal", Chapter::personal },
                                        std::pair { "certificates", Chapter::certificates },
                                        std::pair { "particulars", Chapter::particulars } }) {
        // The chapter is captured by value because the maker runs when a screen is built, long
        // after this loop variable is gone.
        sections.add(key, [chapter](ChapterFrame &frame) { return new RecordSection(frame, chapter); });
    }
}

} // namespace kelvora
