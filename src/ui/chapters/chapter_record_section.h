#pragma once

// The record forms "personal", "certificates" and "particulars" as sections of the chapter
// screen: the form's cards for a book with all three record forms, else "No rows.".

#include "ui/chapters/chapter_section.h"
#include "ui/chapters/record_chapters.h"

namespace kelvora {

class PlainLabel;

class RecordSection : public ChapterSection
{
    Q_OBJECT

public:
    RecordSection(ChapterFrame &frame, RecordChapters::Chapter chapter, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

private:
    PlainLabel *_noRows;
    RecordChapters *_forms;
};

void addRecordSections(ChapterSections &sections);

} // namespace kelvora
