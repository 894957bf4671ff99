/*
 * Exercises the small widgets that forms are put together from: a status chip, a list of notes, a
 * labelled value and a section title. They are judged by what reaches the user or a screen reader,
 * such as text, accessible name, font, colour and visibility. Texts holding markup have to appear
 * literally. Being widgets, they need a QApplication to exist before a test runs.
 */
#include "ui/chapters/form_elements.h"

#include "ui/theme.h"

#include <QAccessible>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

const QLocale estonian(QLocale::Estonian, QLocale::Estonia);
const QLocale english(QLocale::English, QLocale::UnitedKingdom);

TEST(StatusChip, FollowsTheLanguageOfItsWindowAndItsStatus)
{
    QWidget window;
    window.setLocale(english);
    // As a child without a locale of its own, the chip takes over the window's, so the switch to
    // Estonian below needs no call on the chip.
    auto *chip = new StatusChip(QStringLiteral("also"), &window);
    EXPECT_EQ(chip->text(), QStringLiteral("also signed"));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("also signed"));
    const int englishWidth = chip->sizeHint().width();
    window.setLocale(estonian);
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("ka allkirjastatud"));
    // The Estonian text is longer, so a size hint kept from the English text would fail here.
    EXPECT_GT(chip->sizeHint().width(), englishWidth);
    chip->setStatus(QString());
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("allkirjastamata"));
    // A status without a wording of its own is shown as it stands, whereas the empty one above
    // reads as not signed.
    chip->setStatus(QStringLiteral("check"));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("check"));
}

TEST(StateNotes, LinesInTheErrorColourUpdatedInPlace)
{
    QWidget window;
    Theme::light().apply(&window);
    auto *column = new QVBoxLayout(&window);
    auto *notes = new StateNotes({ QStringLiteral("locked"), QStringLiteral("2 waiting") });
    column->addWidget(notes);
    // isVisible() is true for a child only once its window is shown, so this has to come before
    // the visibility checks.
    window.show();
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->notes(), QStringList({ QStringLiteral("locked"), QStringLiteral("2 waiting") }));
    QList<PlainLabel *> labels = notes->findChildren<PlainLabel *>();
    ASSERT_EQ(labels.size(), 2);
    for (const PlainLabel *label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->palette().color(label->foregroundRole()), Theme::light().colours.error);
    }
    const PlainLabel *first = labels.front();
    notes->setNotes({ QStringLiteral("1 waiting") });
    EXPECT_EQ(notes->notes(), QStringList({ QStringLiteral("1 waiting") }));
    // The first label must be the same object as before. The surplus one has to leave the parent
    // at once: a label merely waiting for deleteLater() would still be found here.
    EXPECT_EQ(notes->findChildren<PlainLabel *>(), QList<PlainLabel *>({ const_cast<PlainLabel *>(first) }));
    notes->setNotes({});
    EXPECT_FALSE(notes->isVisible());
    EXPECT_TRUE(notes->notes().isEmpty());
}

TEST(FieldLine, LabelAndValueAsPlainTextInTheirStyles)
{
    const QString outside = QStringLiteral("<b>MV Aurora</b>");
    FieldLine line(QStringLiteral("<i>Ship</i>"), outside);
    EXPECT_EQ(line.label()->text(), QStringLiteral("<i>Ship</i>: "));
    EXPECT_EQ(line.value()->text(), outside);
    EXPECT_EQ(line.label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(line.value()->textFormat(), Qt::PlainText);
    EXPECT_EQ(line.label()->font().weight(), Theme::light().titleSmall.weight);
    EXPECT_EQ(line.value()->font().pointSizeF(), Theme::light().bodyMedium.font().pointSizeF());
    // Changing the line has to refresh the accessible name too, or a screen reader would go on
    // reading the old ship.
    line.setLine(QStringLiteral("Port"), QStringLiteral("Tallinn"));
    EXPECT_EQ(line.accessibleName(), QStringLiteral("Port: Tallinn"));
}

TEST(SectionTitle, AHeadingInMediumTitleTypeWithSpaceAround)
{
    QWidget window;
    auto *title = new SectionTitle(QStringLiteral("<h1>Rules</h1> – Part A"), &window);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("<h1>Rules</h1> – Part A"));
    EXPECT_EQ(title->font().pointSizeF(), Theme::light().titleMedium.font().pointSizeF());
    EXPECT_GT(title->contentsMargins().top(), 0);
    EXPECT_GT(title->contentsMargins().bottom(), 0);
    // A plain QLabel reports the role StaticText, so the Heading role has to be supplied for this
    // class. Qt owns the returned interface, and the test must not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Heading);
    EXPECT_EQ(accessible->text(QAccessible::Name), title->text());
}

} // namespace
} // namespace kelvora
