/*
 * Checks how marked-up text becomes blocks and how a widget shows those blocks. The parser tests
 * compare a whole vector of blocks with one put together by the small builders, so an extra, lost
 * or split block fails as much as a wrong one. PrintTo makes such a mismatch readable; GoogleTest
 * finds it by argument-dependent lookup, so it has to stay in kelvora and outside the unnamed
 * namespace. The view tests give a MarkupView some text, collect the QLabel children it made and
 * look at their text, role and lifetime.
 */
#include "ui/markup.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <ostream>

namespace kelvora {

// Readable failures: the blocks as a short text.
void PrintTo(const MarkupBlock &block, std::ostream *out)
{
    // Brackets keep the borders between runs visible: a bold "a" followed by a plain " and" prints
    // as [b:a][ and].
    auto line = [out](const MarkupLine &runs) {
        for (const MarkupRun &run : runs)
            *out << (run.bold ? "[b:" : "[") << run.text.toStdString() << "]";
    };
    // std::get_if gives null unless the block holds that type, so at most one of these branches
    // runs.
    if (const auto *h = std::get_if<MarkupHeading>(&block)) {
        *out << "H" << h->level << " ";
        line(h->runs);
    } else if (const auto *p = std::get_if<MarkupParagraph>(&block)) {
        *out << "P";
        // The comma operator makes one statement of the two writes, so the loop needs no braces to
        // keep separator and line together.
        for (const MarkupLine &l : p->lines)
            *out << " | ", line(l);
    } else if (const auto *l = std::get_if<MarkupList>(&block)) {
        *out << "L" << (l->start ? std::to_string(*l->start) : std::string("•"));
        // A list numbered from 3 with the items a and b prints as "L3 | [a] | [b]"; without a
        // start number the bullet stands in place of the 3.
        for (const MarkupLine &item : l->items)
            *out << " | ", line(item);
    }
}

namespace {

MarkupRun plain(const QString &text)
{
    return { false, text };
}

MarkupRun bold(const QString &text)
{
    return { true, text };
}

// The line is a single run, so a test using this also requires that the parser does not leave
// plain text in pieces: the runs "a" and "b" do not equal the run "ab".
MarkupLine words(const QString &text)
{
    return { plain(text) };
}

MarkupBlock paragraph(std::vector<MarkupLine> lines)
{
    return MarkupParagraph { std::move(lines) };
}

// An empty start number is what tells a bulleted list from a numbered one.
MarkupBlock bullets(std::vector<MarkupLine> items)
{
    return MarkupList { std::move(items), std::nullopt };
}

// The start belongs to the list and the items carry no numbers of their own, so "3. a" and "7. b"
// are expected as a list from 3 with two items.
MarkupBlock numbered(int start, std::vector<MarkupLine> items)
{
    return MarkupList { std::move(items), start };
}

MarkupBlock heading(int level, MarkupLine runs)
{
    return MarkupHeading { level, std::move(runs) };
}

TEST(ParseMarkup, TurnsLinesIntoBlocks)
{
    // One-character strings, so that the rows below can join them between literals.
    const QString ls = QString(QChar(0x2028)), ps = QString(QChar(0x2029)), nel = QString(QChar(0x85));
    // Nine digits fit an int, so 123456789 is kept as the start; ten may not, so such a line is
    // still an item but its list starts at 1. Digits count by their Unicode value: U+0663 U+0661
    // gives 31. U+1D7D7 takes two UTF-16 units in a QString, so its value 9 can be read from the
    // whole code point only.
    const struct
    {
        const char *what;
        // In "a\rb\r\nc\r\r\nd" a lone \r ends a line and \r\n ends one line, not two. After c the
        // \r ends its line and the following \r\n ends an empty one, which is why d opens a new
        // paragraph.
        QString text;
        std::vector<MarkupBlock> blocks;
    } cases[] = {
        { "empty", QString(), {} },
        { "white space only", QStringLiteral(" \t\n\u3000\n"), {} },
        { "numbered 1 and 2", QStringLiteral("1. a\n2. b"), { numbered(1, { words("a"), words("b") }) } },
        { "numbered 3 and 7 counts on from 3",
          QStringLiteral("3. a\n7. b"),
          { numbered(3, { words("a"), words("b") }) } },
        { "bulleted then numbered",
          QStringLiteral("- a\n1. b"),
          { bullets({ words("a") }), numbered(1, { words("b") }) } },
        { "numbered then bulleted",
          QStringLiteral("1. a\n- b"),
          { numbered(1, { words("a") }), bullets({ words("b") }) } },
        { "plain then bulleted", QStringLiteral("a\n- b"), { paragraph({ words("a") }), bullets({ words("b") }) } },
        { "bulleted then plain", QStringLiteral("- a\nb"), { bullets({ words("a") }), paragraph({ words("b") }) } },
        { "two plain lines", QStringLiteral("a\nb"), { paragraph({ words("a"), words("b") }) } },
        { "blank line between", QStringLiteral("a\n \t\nb"), { paragraph({ words("a") }), paragraph({ words("b") }) } },
        { "level 1", QStringLiteral("# Title"), { heading(1, words("Title")) } },
        { "level 2", QStringLiteral("##   Title  "), { heading(2, words("Title")) } },
        { "three hashes", QStringLiteral("### Title"), { paragraph({ words("### Title") }) } },
        { "hash without blank", QStringLiteral("#Title"), { paragraph({ words("#Title") }) } },
        { "hyphen without blank", QStringLiteral("-item"), { paragraph({ words("-item") }) } },
        { "heading ends a list",
          QStringLiteral("- a\n# H\n- b"),
          { bullets({ words("a") }), heading(1, words("H")), bullets({ words("b") }) } },
        { "blanks around a bullet", QStringLiteral("   -   item  \t"), { bullets({ words("item") }) } },
        { "ten digits start at 1", QStringLiteral("1234567890. a\n5. b"), { numbered(1, { words("a"), words("b") }) } },
        { "nine digits", QStringLiteral("123456789. a"), { numbered(123456789, { words("a") }) } },
        { "Arabic-Indic digits", QStringLiteral("\u0663\u0661. a"), { numbered(31, { words("a") }) } },
        { "mathematical bold digits", QStringLiteral("\U0001D7D7. a"), { numbered(9, { words("a") }) } },
        { "number without blank", QStringLiteral("1.a"), { paragraph({ words("1.a") }) } },
        { "two bold runs",
          QStringLiteral("**a** and **b**"),
          { paragraph({ { bold("a"), plain(" and "), bold("b") } }) } },
        { "asterisks with blanks stay", QStringLiteral("a ** b"), { paragraph({ words("a ** b") }) } },
        { "four asterisks stay", QStringLiteral("****"), { paragraph({ words("****") }) } },
        { "unpaired stays", QStringLiteral("**a"), { paragraph({ words("**a") }) } },
        { "bold in a heading and an item",
          QStringLiteral("# **H** x\n- **i**"),
          { heading(1, { bold("H"), plain(" x") }), bullets({ { bold("i") } }) } },
        { "carriage returns",
          QStringLiteral("a\rb\r\nc\r\r\nd"),
          { paragraph({ words("a"), words("b"), words("c") }), paragraph({ words("d") }) } },
        // Only line feeds and carriage returns end lines. U+2028 and U+2029 inside a line stop
        // the line patterns, so such a line is plain text; U+0085 is text to them. All three are
        // white space at a line's ends.
        { "U+2028 inside a heading",
          QStringLiteral("# a") + ls + QStringLiteral("b"),
          { paragraph({ words("# a" + ls + "b") }) } },
        { "U+2029 inside an item",
          QStringLiteral("- a") + ps + QStringLiteral("b"),
          { paragraph({ words("- a" + ps + "b") }) } },
        { "U+2028 inside a numbered item",
          QStringLiteral("2. a") + ls + QStringLiteral("b"),
          { paragraph({ words("2. a" + ls + "b") }) } },
        { "U+0085 inside an item",
          QStringLiteral("- a") + nel + QStringLiteral("b"),
          { bullets({ words("a" + nel + "b") }) } },
        { "U+0085 inside a heading",
          QStringLiteral("## a") + nel + QStringLiteral("b"),
          { heading(2, words("a" + nel + "b")) } },
        { "U+2028 inside bold", QStringLiteral("**a") + ls + QStringLiteral("b**"), { paragraph({ { bold("a" + ls + "b") } }) } },
        { "U+2028 and U+0085 around a line", ls + QStringLiteral("a") + nel, { paragraph({ words("a") }) } },
        { "U+2028 alone is a blank line",
          QStringLiteral("a\n") + ls + QStringLiteral("\nb"),
          { paragraph({ words("a") }), paragraph({ words("b") }) } },
        { "markup of the web stays text",
          QStringLiteral("<img src=x> [a](b)"),
          { paragraph({ words("<img src=x> [a](b)") }) } },
    };
    // The trace adds the row's name to a failure, and EXPECT_EQ lets the remaining rows run after
    // one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseMarkup(c.text), c.blocks);
    }
}

// No time is measured here, only the result is compared: a slow search for the closing asterisks
// makes the test slow, while one that gives up or runs out of stack makes it fail.
TEST(ParseMarkup, ALongRunOfUnpairedAsterisksStaysPlainText)
{
    // "**x " many times over pairs up; what stays unpaired is one "**" before a long line,
    // or a long run of "* " that never holds two asterisks together.
    QString unpaired = QStringLiteral("**") + QString(200000, u'a');
    // All 200002 characters come back as one plain run, the two asterisks included.
    EXPECT_EQ(parseMarkup(unpaired), std::vector<MarkupBlock> { paragraph({ words(unpaired) }) });
    QString spaced;
    for (int i = 0; i < 100000; ++i)
        spaced += QStringLiteral("* ");
    // The text now ends with the one pair of asterisks it has, with nothing after it to pair up.
    // It also begins with "* ", which is no bullet: the expected block is a paragraph.
    spaced += QStringLiteral("**");
    const std::vector<MarkupBlock> blocks = parseMarkup(spaced);
    // Stops the test on a wrong count, since front() on an empty vector is undefined.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.front(), paragraph({ words(spaced.trimmed()) }));
}

TEST(MarkupView, ShowsServerTextAsWrittenAndMarksHeadings)
{
    const QString markup = QStringLiteral("# <b>Title</b>\n<img src=\"file:///etc/passwd\"> & <a href=\"x\">link</a>\n"
                                          "- **bold**   kept  blanks\n3. first\n9. second");
    MarkupView view(markup);
    // The order of this list is the order in which the view adds its labels, and the expected
    // texts below rely on it.
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    QStringList shown;
    for (QLabel *label : labels) {
        EXPECT_FALSE(label->openExternalLinks());
        // Reading the label's text as HTML gives what a user would see. Had "<b>" been passed on
        // unescaped, it would be taken as a tag here and be gone from the plain text.
        QTextDocument document;
        document.setHtml(label->text());
        shown << document.toPlainText();
    }
    // A heading or a paragraph is one label, a list item is two: its marker and its text. The
    // second numbered item shows "4." although "9." was written, as it counts on from 3. The runs
    // of blanks survive only if the rich text asks for them to be kept.
    EXPECT_EQ(shown,
              (QStringList { QStringLiteral("<b>Title</b>"),
                             QStringLiteral("<img src=\"file:///etc/passwd\"> & <a href=\"x\">link</a>"),
                             QStringLiteral("•"), QStringLiteral("bold   kept  blanks"), QStringLiteral("3."),
                             QStringLiteral("first"), QStringLiteral("4."), QStringLiteral("second") }));

    QAccessibleInterface *title = QAccessible::queryAccessibleInterface(labels.front());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    // A screen reader gets the readable title, not its escaped form with &lt; and &gt;.
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("<b>Title</b>"));
    QAccessibleInterface *body = QAccessible::queryAccessibleInterface(labels.at(1));
    EXPECT_NE(body->role(), QAccessible::Heading);
}

TEST(MarkupView, EmptyTextIsAnEmptyColumn)
{
    // With round brackets in place of the braces this line would declare a function instead of a
    // view.
    MarkupView view(QString {});
    EXPECT_TRUE(view.findChildren<QLabel *>().isEmpty());
    view.setMarkup(QStringLiteral("a"));
    EXPECT_EQ(view.findChildren<QLabel *>().size(), 1);
    // No events are processed before the next check, so the old label has to leave the view within
    // this call; one merely waiting for deferred deletion would still be found as a child.
    view.setMarkup(QString {});
    EXPECT_TRUE(view.findChildren<QLabel *>().isEmpty());
}

TEST(MarkupView, TheSameTextAgainKeepsTheLabels)
{
    MarkupView view(QStringLiteral("# Title\n- item"));
    const QList<QLabel *> before = view.findChildren<QLabel *>();
    ASSERT_FALSE(before.isEmpty());
    // Becomes null when the label is destroyed, which a plain pointer could not show.
    const QPointer<QLabel> first = before.front();
    view.setMarkup(QStringLiteral("# Title\n- item"));
    EXPECT_EQ(view.findChildren<QLabel *>(), before);
    EXPECT_FALSE(first.isNull());

    view.setMarkup(QStringLiteral("# Title\n- other"));
    // The title is the same in both texts, yet its label is gone at once: different text rebuilds
    // the whole column, so a label pointer must not be kept across such a change.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(view.markup(), QStringLiteral("# Title\n- other"));
}

// One outer span keeps the blanks for all lines, <br> joins the lines, and a bold run gets a span
// of its own. The escaping is done inside the runs: "a<" becomes a&lt; and "&b" becomes &amp;b.
TEST(MarkupView, RichTextOfLinesEscapesEveryRun)
{
    EXPECT_EQ(MarkupView::richTextOf({ { plain("a<"), bold("&b") }, { plain("\"c\"") } }),
              QStringLiteral("<span style=\"white-space: pre-wrap\">a&lt;<span style=\"font-weight: 700\">&amp;b</span>"
                             "<br>&quot;c&quot;</span>"));
}

} // namespace
} // namespace kelvora
