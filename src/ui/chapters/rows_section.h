#pragma once

// The section of the row chapters "publications", "cargo", "steering" and "review": the table
// of rows; for the cadet's kinds the "Add a row" button, the row form on a tap and the officer's
// confirmation under every row; for "review" the input of a new review signed by an officer.

#include "ui/chapters/chapter_section.h"
#include "ui/chapters/voyage_days.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace kelvora {

class ErrorText;
class PlainLabel;
class RowsTable;
class SectionTitle;

class RowsSection : public ChapterSection
{
    Q_OBJECT

public:
    // "publication", "cargo", "steering" or "review".
    RowsSection(ChapterFrame &frame, std::string kind, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

private:
    bool _cadetKind() const { return _kind != "review"; }
    const RowView *_rowOf(const std::string &ref) const;
    void _openRow(const std::string &ref);
    void _confirmRow(const std::string &ref);
    void _signReview();
    void _typed();

    std::string _kind;
    // What the last refresh read, for the actions that run later.
    nlohmann::ordered_json _layout;
    nlohmann::ordered_json _labels;
    std::vector<RowView> _rows;
    std::vector<VoyageInfo> _bookVoyages;
    ShipNames _shipNames;
    QString _title;
    QString _lang;
    bool _commentMissing = false;

    PlainLabel *_noRows;
    QPushButton *_add = nullptr;
    RowsTable *_table;
    QWidget *_review = nullptr;
    SectionTitle *_reviewHeading = nullptr;
    PlainLabel *_commentLabel = nullptr;
    QPlainTextEdit *_comment = nullptr;
    ErrorText *_commentError = nullptr;
    QPushButton *_reviewSign = nullptr;
};

void addRowSections(ChapterSections &sections);

} // namespace kelvora
