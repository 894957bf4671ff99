/*
 * Turns a small markup language into blocks and shows them as a column of labels. parseMarkup
 * evens out the line ends, strips the lines and matches them against the heading, bullet and
 * numbered patterns; a Builder gathers neighbouring lines into paragraphs and neighbouring items
 * into lists. Their text is cut into bold and plain runs on the way. MarkupView deletes and
 * remakes its labels when the text changes, and escapes the runs before they enter rich text.
 */
#include "ui/markup.h"

#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

// Cut from both ends of a line and of an item: the white space of Unicode and the separators
// that editors leave (U+001C to U+001F, U+0085, U+2028, U+2029).
bool isStripped(char16_t c)
{
    // The ranges include both ends. U+200B, the zero-width space, lies just past one of them and
    // is kept.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Returns a view into the caller's text, which must outlive it. Text made only of blanks gives an
// empty view.
QStringView strip(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isStripped(text[begin].unicode()))
        ++begin;
    while (end > begin && isStripped(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

// None of the line patterns reaches across a line end: lines are already split at line feeds
// and carriage returns, and U+2028 and U+2029 inside a line end a match too ("# a\u2028b" is no
// heading). U+0085 is text. anchoredPattern keeps "$" from matching before a final line feed.
// Only bold runs may span line ends.
struct Patterns
{
    // Members are initialised in the order they are declared, so this must stay above the patterns
    // built from it.
    QString lineText = QStringLiteral("([^\\n\\r\\x{2028}\\x{2029}]*)");
    // Needs one or two hashes and then a space: "### a" and "#a" are plain text. So is a lone "#
    // ", because the line is stripped before it is matched.
    QRegularExpression heading { QRegularExpression::anchoredPattern(QStringLiteral("(#{1,2}) +") + lineText) };
    QRegularExpression bullet { QRegularExpression::anchoredPattern(QStringLiteral("- +") + lineText) };
    QRegularExpression numbered { QRegularExpression::anchoredPattern(QStringLiteral("(\\p{Nd}+)\\. +") + lineText) };
    // The lazy match ends at the nearest pair of stars, so two bold words in a line stay two runs.
    // At least one character must stand between the pairs, which leaves "****" as text.
    QRegularExpression bold { QStringLiteral("\\*\\*(.+?)\\*\\*"), QRegularExpression::DotMatchesEverythingOption };
};

const Patterns &patterns()
{
    static const Patterns built;
    return built;
}

// The number of a numbered item: digits of any script that keeps its ten digits in a row;
// ten or more digits count as 1 rather than overflow.
int itemNumber(QStringView digits)
{
    // Counted in code points, because digits outside the basic plane take two UTF-16 units each.
    // Nine digits reach at most 999,999,999, which fits an int.
    const QList<uint> codePoints = digits.toUcs4();
    if (codePoints.size() >= 10)
        return 1;
    int value = 0;
    // "12" goes 0, 1, 12. A character without a digit value yields -1 and is counted as 0.
    for (uint c : codePoints)
        value = value * 10 + std::max(0, QChar::digitValue(char32_t(c)));
    return value;
}

class Builder
{
public:
    std::vector<MarkupBlock> blocks;

    // Closes the open block. Lines and items are never both pending, because plain and item each
    // flush the other kind first. The vectors are cleared after the move since a moved-from vector
    // has no promised content. With nothing pending this adds no block.
    void flush()
    {
        if (!_lines.empty())
            blocks.emplace_back(MarkupParagraph { std::move(_lines) });
        if (!_items.empty())
            blocks.emplace_back(MarkupList { std::move(_items), _start });
        _lines.clear();
        _items.clear();
    }

    void heading(int level, QStringView text)
    {
        flush();
        blocks.emplace_back(MarkupHeading { level, markupRuns(strip(text)) });
    }

    void item(std::optional<int> number, QStringView text)
    {
        const bool bulleted = !number;
        // An open list with a start is numbered, one without is bulleted. A bullet after "1. a"
        // compares true with false and starts a new list; "2. b" compares false with false and
        // joins the old one.
        if (!_lines.empty() || (!_items.empty() && bulleted != !_start))
            flush();
        // Only the first item's number counts: "3." followed by "7." makes a list that starts at
        // 3.
        if (_items.empty())
            _start = number;
        _items.push_back(markupRuns(strip(text)));
    }

    void plain(QStringView line)
    {
        // A plain line after an item starts a paragraph; it does not continue the item.
        if (!_items.empty())
            flush();
        _lines.push_back(markupRuns(line));
    }

private:
    std::vector<MarkupLine> _lines;
    std::vector<MarkupLine> _items;
    std::optional<int> _start;
};

// Screen readers announce these labels as headings.
class HeadingLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
};

class HeadingAccessible : public QAccessibleWidget
{
public:
    explicit HeadingAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Heading)
    { }
};

// Qt asks its factories in turn, so null passes other objects on. The cast relies on HeadingLabel
// having its own meta-object, hence the Q_OBJECT there and the moc include at the end.
QAccessibleInterface *headingFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<HeadingLabel *>(object))
        return new HeadingAccessible(label);
    return nullptr;
}

QString plainTextOf(const MarkupLine &line)
{
    QString text;
    for (const MarkupRun &run : line)
        text += run.text;
    return text;
}

QLabel *lineLabel(const std::vector<MarkupLine> &lines, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    label->setText(MarkupView::richTextOf(lines));
    return label;
}

} // namespace

MarkupLine markupRuns(QStringView text)
{
    // "a **b** c" matches from 2 to 7: the text before it gives the plain run "a ", the capture
    // gives the bold run "b", and the rest from 7 gives " c". Empty plain runs are not added, and
    // stars without a partner stay in the text.
    MarkupLine runs;
    qsizetype at = 0;
    QRegularExpressionMatchIterator matches = patterns().bold.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart() > at)
            runs.push_back({ false, text.sliced(at, match.capturedStart() - at).toString() });
        runs.push_back({ true, match.captured(1) });
        at = match.capturedEnd();
    }
    if (at < text.size())
        runs.push_back({ false, text.sliced(at).toString() });
    return runs;
}

std::vector<MarkupBlock> parseMarkup(QStringView text)
{
    QString normalised = text.toString();
    // Pairs are replaced before single carriage returns; otherwise each pair would become two line
    // feeds, and the empty line between them would end the paragraph.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(u'\r', u'\n');
    const Patterns &p = patterns();
    Builder builder;
    // The lines are views into normalised. The builder copies their text into runs, so the blocks
    // outlive this function's string.
    for (QStringView raw : QStringView(normalised).split(u'\n')) {
        const QStringView line = strip(raw);
        if (line.isEmpty()) {
            builder.flush();
            continue;
        }
        if (const auto heading = p.heading.match(line); heading.hasMatch()) {
            builder.heading(int(heading.capturedLength(1)), heading.capturedView(2));
            continue;
        }
        // Only the outer marker is read: "- 1. a" is a bullet with the text "1. a", not a nested
        // list.
        if (const auto bullet = p.bullet.match(line); bullet.hasMatch()) {
            builder.item(std::nullopt, bullet.capturedView(1));
            continue;
        }
        if (const auto numbered = p.numbered.match(line); numbered.hasMatch()) {
            builder.item(itemNumber(numbered.capturedView(1)), numbered.capturedView(2));
            continue;
        }
        builder.plain(line);
    }
    // The last block has no blank line after it to close it.
    builder.flush();
    return builder.blocks;
}

MarkupView::MarkupView(const QString &markup, QWidget *parent)
    : QWidget(parent)
{
    // The static runs the installation once, for the first view made, and before setMarkup creates
    // a heading label.
    static const bool factoryInstalled = (QAccessible::installFactory(headingFactory), true);
    Q_UNUSED(factoryInstalled);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    setMarkup(markup);
}

void MarkupView::setMarkup(const QString &markup)
{
    // A screen sets the same text at every refresh: the labels stay, and so does what they show.
    if (markup == _markup)
        return;
    _markup = markup;
    rebuild();
}

QString MarkupView::richTextOf(const std::vector<MarkupLine> &lines)
{
    // pre-wrap keeps the blanks of a run as written and still wraps the line.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    bool first = true;
    for (const MarkupLine &line : lines) {
        // Breaks go between lines, not after the last, so a paragraph keeps its line breaks as
        // typed.
        if (!first)
            html += QStringLiteral("<br>");
        first = false;
        for (const MarkupRun &run : line) {
            // Escaped before the styling is added, so angle brackets and ampersands in the text
            // show as typed.
            const QString escaped = run.text.toHtmlEscaped();
            html += run.bold ? QStringLiteral("<span style=\"font-weight: 700\">") + escaped + QStringLiteral("</span>")
                             : escaped;
        }
    }
    return html + QStringLiteral("</span>");
}

void MarkupView::rebuild()
{
    QLayout *column = layout();
    while (QLayoutItem *item = column->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted, the widget first because it
        // is reached through the item. Deleting a list's container takes its markers and texts
        // along as children.
        delete item->widget();
        delete item;
    }
    const Theme &theme = themeOf(this);
    for (const MarkupBlock &block : parseMarkup(_markup)) {
        if (const auto *heading = std::get_if<MarkupHeading>(&block)) {
            auto *label = new HeadingLabel(this);
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            label->setWordWrap(true);
            label->setText(richTextOf({ heading->runs }));
            // The label's own text holds HTML, so screen readers are given the bare words.
            label->setAccessibleName(plainTextOf(heading->runs));
            label->setFont((heading->level == 1 ? theme.titleMedium : theme.titleSmall).font(font()));
            column->addWidget(label);
        } else if (const auto *paragraph = std::get_if<MarkupParagraph>(&block)) {
            column->addWidget(lineLabel(paragraph->lines, this));
        } else if (const auto *list = std::get_if<MarkupList>(&block)) {
            auto *rows = new QWidget(this);
            auto *rowsLayout = new QVBoxLayout(rows);
            rowsLayout->setContentsMargins(8, 0, 0, 0);
            rowsLayout->setSpacing(4);
            for (std::size_t i = 0; i < list->items.size(); ++i) {
                auto *row = new QHBoxLayout;
                row->setSpacing(8);
                // The numbers shown are counted from the start, not taken from the source: a start
                // of 3 gives "3.", "4.", "5.".
                const QString marker
                    = list->start ? QString::number(qint64(*list->start) + qint64(i)) + u'.' : QStringLiteral("•");
                auto *markerLabel = new QLabel(marker, rows);
                markerLabel->setTextFormat(Qt::PlainText);
                // Aligned to the top, so the marker stays beside the first line when the item
                // wraps.
                row->addWidget(markerLabel, 0, Qt::AlignTop);
                row->addWidget(lineLabel({ list->items[i] }, rows), 1);
                rowsLayout->addLayout(row);
            }
            column->addWidget(rows);
        }
    }
}

} // namespace kelvora

#include "markup.moc"
