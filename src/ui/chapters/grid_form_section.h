#pragma once

// The "colreg" chapter: the officer's button that signs the ticked items at once, the error
// when nothing is ticked, and the grid. The ticks live here, across every update, until a
// signature is saved or the screen closes.

#include "ui/chapters/chapter_section.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>

class QPushButton;

namespace kelvora {

class ErrorText;
class GridForm;
class PlainLabel;

class ColregSection : public ChapterSection
{
    Q_OBJECT

public:
    explicit ColregSection(ChapterFrame &frame, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;
    const std::set<std::string, std::less<>> &ticked() const { return _ticked; }

private:
    void _toggle(const std::string &item, bool ticked);
    void _signColreg();
    void _showCount();

    std::set<std::string, std::less<>> _ticked;
    bool _nothingTicked = false;
    nlohmann::ordered_json _layout;
    // Items signed before or with signatures waiting, as the last refresh read them.
    std::set<std::string, std::less<>> _signedBefore;
    QString _title;

    PlainLabel *_noRows;
    QPushButton *_sign;
    ErrorText *_error;
    GridForm *_grid;
};

void addColregSections(ChapterSections &sections);

} // namespace kelvora
