#pragma once

// The small line-based markup of task material: headings of two levels, bulleted and numbered
// lists, paragraphs and bold runs. Nothing else is recognised; the rest shows as written.

#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>
#include <variant>
#include <vector>

namespace kelvora {

struct TextStyle;

struct MarkupRun
{
    bool bold;
    QString text;

    bool operator==(const MarkupRun &) const = default;
};

using MarkupLine = std::vector<MarkupRun>;

struct MarkupHeading
{
    int level; // 1 or 2
    MarkupLine runs;

    bool operator==(const MarkupHeading &) const = default;
};

struct MarkupParagraph
{
    std::vector<MarkupLine> lines;

    bool operator==(const MarkupParagraph &) const = default;
};

struct MarkupList
{
    std::vector<MarkupLine> items;
    std::optional<int> start; // none for a bulleted list

    bool operator==(const MarkupList &) const = default;
};

using MarkupBlock = std::variant<MarkupHeading, MarkupParagraph, MarkupList>;

std::vector<MarkupBlock> parseMarkup(QStringView text);

// The bold runs of one line of text.
MarkupLine markupRuns(QStringView text);

// The blocks of a markup text in a column. The text is never read as HTML: the rich text of
// each line is built from escaped runs only, so "<img src=…>" shows as those characters.
class MarkupView : public QWidget
{
    Q_OBJECT

public:
    explicit MarkupView(const QString &markup, QWidget *parent = nullptr);

    void setMarkup(const QString &markup);
    QString markup() const { return _markup; }

    // The rich text of lines: a line break between lines, bold runs in weight 700.
    static QString richTextOf(const std::vector<MarkupLine> &lines);

private:
    void rebuild();

    QString _markup;
};

} // namespace kelvora
