/*
 * Draws the shared screen elements and the stock form widgets into pictures, one for each pairing
 * of theme and language, and checks what can be measured on them. Two builders each return a new
 * page stack with locale, theme, content and size already set. The tests own that stack, pass it
 * to test::renderScreen under the variant's name and compare the size that comes back with the one
 * the builder gave. The form test then walks the live widget tree for accessible names and for
 * children that reach past the right edge, while the element test samples one pixel of the ground.
 */
#include "screens.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/links.h"
#include "ui/markup.h"
#include "ui/page_stack.h"
#include "ui/ready_badge.h"
#include "ui/task_level.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

namespace kelvora {
namespace {

// Mixes both heading levels, bold text, bullets and numbered items. The numbers 3 and 9 neither
// start at 1 nor follow each other, and one bullet holds an HTML tag, so the picture shows what
// MarkupView makes of each.
const char *const kMarkup = "# Mooring\n## Before arrival\nCheck the **lines** and the winches.\n"
                            "- Heaving lines <b>ready</b>\n- Fenders\n3. Report to the bridge\n9. Log the time";

// Returns the row without a parent, so the caller has to place it in a layout or delete it. The
// chips become children of the row through its layout.
QWidget *levelRow(const QStringList &levels)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    for (const QString &level : levels)
        layout->addWidget(new LevelChip(level));
    // The stretch takes the spare width, so the chips stay together at the left instead of
    // spreading over the row.
    layout->addStretch();
    return row;
}

// The fields are filled by position. The first passed badge has a day and the pair 7 and 10; the
// second skips those three with std::nullopt so that 85 lands in the fifth field. The open and
// not-done badges carry the state alone.
std::vector<TaskReady> readyBadges()
{
    return {
        { Readiness::testPassed, "2024-05-01", 7, 10 },
        { Readiness::testPassed, std::nullopt, std::nullopt, std::nullopt, 85 },
        { Readiness::testOpen },
        { Readiness::markedDone, "2024-05-02" },
        { Readiness::notDone },
    };
}

// Every shared element on one page, for a look at the pictures.
PageStack *gallery(const Theme &theme, const QLocale &locale)
{
    // The stack has no parent: the caller owns it, and the test puts it in a unique_ptr.
    auto *stack = new PageStack;
    stack->setLocale(locale);
    theme.apply(stack);
    const AppLocalizations &l10n = lookupAppLocalizations(locale);

    auto *body = new FormBody;
    body->addWidget(new BrandLogo(96));
    auto *title = new PlainLabel(TextPair { QStringLiteral("Praktikapäevik"), QStringLiteral("Record book") }.in(l10n));
    title->setFont(theme.titleLarge.font(title->font()));
    body->addWidget(title);
    // The tags show how PlainLabel treats markup in its text. The two times lie two minutes apart
    // but on different days, 23:59 on 14 March and 00:01 on 15 March, so formatTime is drawn with
    // a range that crosses midnight.
    body->addWidget(new PlainLabel(QStringLiteral("<b>x</b> · ") + methodLabel(l10n, u"offline_pin")
                                   + QStringLiteral(" · ")
                                   + formatTime(locale, QDateTime(QDate(2024, 3, 14), QTime(23, 59)).toSecsSinceEpoch(),
                                                QDateTime(QDate(2024, 3, 15), QTime(0, 1)).toSecsSinceEpoch())));
    body->addWidget(levelRow({ QStringLiteral("compulsory"), QStringLiteral("recommended"), QStringLiteral("none") }));
    body->addWidget(
        levelRow({ QStringLiteral("second"), QStringLiteral("second_compulsory"), QStringLiteral("tanker") }));
    for (const TaskReady &ready : readyBadges())
        body->addWidget(new ReadyBadge(ready));
    body->addWidget(new MarkupView(QString::fromUtf8(kMarkup)));
    body->addWidget(new BusyButton(TextPair { QStringLiteral("Salvesta"), QStringLiteral("Save") }.in(l10n), [] {}));
    // A second button is set busy so that the idle and the busy look stand in one picture. The
    // callbacks are empty because nothing presses the buttons.
    auto *busy = new BusyButton(TextPair { QStringLiteral("Saadan"), QStringLiteral("Sending") }.in(l10n), [] {});
    busy->setBusy(true);
    body->addWidget(busy);
    body->addWidget(new ErrorText(
        TextPair { QStringLiteral("Ei salvestatud – proovi uuesti"), QStringLiteral("Not saved – try again") }.in(
            l10n)));
    stack->setFirstPage(body, QStringLiteral("gallery"));
    // The test expects a picture of exactly this size, so a change here needs the same change
    // there.
    stack->resize(400, 900);
    // The message bar belongs to the stack and not to the page, so it is filled separately to be
    // in the picture.
    stack->messages()->showMessage(linkMessage(l10n, LinkResult::offline));
    return stack;
}

// A package text of 130 characters, as long as the longest task titles.
const TextPair kLongText { QStringLiteral("Kontrolli enne sadamasse saabumist kõiki sildumisotste, vintside ja "
                                          "vendrite seisukorda ning teata puudustest vahiohvitserile."),
                           QStringLiteral("Before arriving in port, check the state of every mooring line, winch "
                                          "and fender, and report faults to the officer of the watch.") };

// The stock form widgets of the record-book forms, in the states a user meets.
PageStack *formGallery(const Theme &theme, const QLocale &locale, int width, QWidget **focused)
{
    // As in gallery(), the caller owns the returned stack. The widget written to focused belongs
    // to the stack and is gone once the stack is deleted.
    auto *stack = new PageStack;
    stack->setLocale(locale);
    theme.apply(stack);
    const AppLocalizations &l10n = lookupAppLocalizations(locale);
    // Picks one of the two literals by the locale's texts. It holds l10n by reference and is
    // called only while this function runs.
    auto in = [&l10n](const char *et, const char *en) {
        return TextPair { QString::fromUtf8(et), QString::fromUtf8(en) }.in(l10n);
    };

    auto *body = new FormBody;
    auto *formWidget = new QWidget;
    auto *form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    // Each label goes on a line above its field, so a long label takes no width from the field,
    // which matters most in the 300 pixel variant.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setVerticalSpacing(6);
    auto addRow = [form](const QString &label, QWidget *fieldWidget) {
        auto *name = new QLabel(label);
        // The overload of addRow that takes a ready label does not set the buddy itself. Without
        // this line the fields would lose the accessible name the test asks for.
        name->setBuddy(fieldWidget);
        form->addRow(name, fieldWidget);
    };
    auto *ship = new QLineEdit(QStringLiteral("Estonia"));
    addRow(in("Laev", "Ship"), ship);
    // Left empty so that the placeholder is drawn. This is also the field handed back through
    // focused, so the picture shows a placeholder and the focus together.
    auto *port = new QLineEdit;
    port->setPlaceholderText(in("nt Tallinn", "e.g. Tallinn"));
    addRow(in("Sadam", "Port"), port);
    auto *pin = new QLineEdit(QStringLiteral("123456"));
    // The digits are drawn as mask characters, so the picture shows the length of the text and not
    // the text.
    pin->setEchoMode(QLineEdit::Password);
    addRow(in("Ohvitseri PIN", "Officer PIN"), pin);
    auto *day = new QDateEdit(QDate(2024, 5, 1));
    day->setCalendarPopup(true);
    addRow(in("Päev", "Day"), day);
    auto *role = new QComboBox;
    role->addItems({ in("Tekikadett", "Deck cadet"), in("Masinakadett", "Engine cadet") });
    addRow(in("Roll", "Role"), role);
    auto *locked = new QLineEdit(QStringLiteral("IMO 9223796"));
    // A disabled field is drawn in its locked look, but the name check still covers it: that loop
    // filters by visibility and focus policy, not by whether a control is enabled.
    locked->setEnabled(false);
    addRow(in("IMO number (lukus)", "IMO number (locked)"), locked);
    body->addWidget(formWidget);

    auto *watch = new QCheckBox(in("Vahiteenistus", "Watchkeeping"));
    watch->setChecked(true);
    body->addWidget(watch);
    body->addWidget(new QCheckBox(in("Sildumine", "Mooring")));
    auto *offCheck = new QCheckBox(in("Lukus valik", "Locked choice"));
    offCheck->setEnabled(false);
    body->addWidget(offCheck);
    auto *atSea = new QRadioButton(in("Merel", "At sea"));
    atSea->setChecked(true);
    body->addWidget(atSea);
    body->addWidget(new QRadioButton(in("Sadamas", "In port")));

    auto *table = new QTableWidget(3, 3);
    table->setHorizontalHeaderLabels({ in("Päev", "Day"), in("Algus", "Start"), in("Lõpp", "End") });
    const char *rows[][3] = { { "2024-05-01", "08:00", "12:00" },
                              { "2024-05-02", "20:00", "00:00" },
                              { "2024-05-03", "04:00", "08:00" } };
    for (int r = 0; r < 3; ++r) {
        // The table takes ownership of each item it is given.
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(rows[r][c])));
    }
    // The three columns share the table's width, so the narrow variant needs no scrolling
    // sideways.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setAlternatingRowColors(true);
    // By default a table's size hint does not follow its number of rows, so the height is set by
    // hand.
    table->setFixedHeight(130);
    table->selectRow(1);
    // The table stands outside the form layout and has no label as a buddy, so its name is given
    // directly.
    table->setAccessibleName(in("Vahid", "Watches"));
    body->addWidget(table);

    body->addWidget(new PlainLabel(kLongText.in(l10n)));
    body->addWidget(new BusyButton(in("Kinnita ja saada allkirjastamiseks (ohvitser)",
                                      "Confirm and send for signing (officer)"),
                                   [] {}));
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 12, 0, 0);
    row->addWidget(new QPushButton(in("Loobu", "Cancel")));
    auto *offButton = new QPushButton(in("Lukus", "Locked"));
    offButton->setEnabled(false);
    row->addWidget(offButton);
    body->addWidget(buttons);

    stack->setFirstPage(body, QStringLiteral("forms"));
    stack->resize(width, 1100);
    *focused = port;
    return stack;
}

// Shows each variant as a real window, since focus and visibility are read from live widgets, and
// deletes it before the next one is built.
TEST(Gallery, DrawsTheStockFormWidgetsInBothSchemesAndLanguages)
{
    const struct
    {
        const char *name;
        const Theme *theme;
        QLocale locale;
        int width;
    } variants[] = {
        { "forms-light-et", &Theme::light(), QLocale(QLocale::Estonian, QLocale::Estonia), 400 },
        { "forms-light-en", &Theme::light(), QLocale(QLocale::English, QLocale::UnitedKingdom), 400 },
        { "forms-dark-et", &Theme::dark(), QLocale(QLocale::Estonian, QLocale::Estonia), 400 },
        { "forms-dark-en", &Theme::dark(), QLocale(QLocale::English, QLocale::UnitedKingdom), 400 },
        // Narrow: the long label wraps in its button.
        { "forms-dark-et-narrow", &Theme::dark(), QLocale(QLocale::Estonian, QLocale::Estonia), 300 },
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        QWidget *focused = nullptr;
        std::unique_ptr<PageStack> page(formGallery(*v.theme, v.locale, v.width, &focused));
        page->show();
        // A widget has the keyboard focus only in the active window, so the page is shown and
        // activated before the field is focused and the picture taken. The Tab reason marks the
        // focus as coming from the keyboard.
        QApplication::setActiveWindow(page.get());
        focused->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(test::renderScreen(page.get(), QString::fromUtf8(v.name)), QSize(v.width, 1100));
        // Every control a keyboard reaches has a name: its own text, or its label's as a buddy.
        for (QWidget *control : page->findChildren<QWidget *>()) {
            // An inner editor that hands its focus on (the date field's) is not a stop of its own.
            if (!control->isVisible() || !(control->focusPolicy() & Qt::TabFocus) || control->focusProxy())
                continue;
            SCOPED_TRACE(control->metaObject()->className());
            const QAccessibleInterface *described = QAccessible::queryAccessibleInterface(control);
            // A missing interface ends the whole test here, not just this variant, because the
            // next line would dereference it.
            ASSERT_NE(described, nullptr);
            EXPECT_FALSE(described->text(QAccessible::Name).isEmpty());
        }
        // Nothing leaves the window across: the long text wraps, the long label too.
        for (const QWidget *child : page->findChildren<QWidget *>()) {
            // Hidden children are skipped, as they may never have been laid out.
            if (child->isVisible()) {
                // The mapped point is one past the child's last column, so a value equal to the
                // width still fits. A child 360 wide that starts at 20 gives 380, within 400.
                EXPECT_LE(child->mapTo(page.get(), QPoint(child->width(), 0)).x(), v.width)
                    << child->metaObject()->className();
            }
        }
    }
}

// Goes through both themes in both languages at one fixed size, since the builder sets the size
// itself.
TEST(Gallery, DrawsEveryElementInBothSchemesAndLanguages)
{
    const struct
    {
        const char *name;
        const Theme *theme;
        QLocale locale;
    } variants[] = {
        { "elements-light-et", &Theme::light(), QLocale(QLocale::Estonian, QLocale::Estonia) },
        { "elements-light-en", &Theme::light(), QLocale(QLocale::English, QLocale::UnitedKingdom) },
        { "elements-dark-et", &Theme::dark(), QLocale(QLocale::Estonian, QLocale::Estonia) },
        { "elements-dark-en", &Theme::dark(), QLocale(QLocale::English, QLocale::UnitedKingdom) },
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        std::unique_ptr<PageStack> page(gallery(*v.theme, v.locale));
        EXPECT_EQ(test::renderScreen(page.get(), QString::fromUtf8(v.name)), QSize(400, 900));
        // The ground is the scheme's surface.
        const QImage picture = page->grab().toImage();
        // The point lies just inside the top left corner, so this holds only while no element is
        // drawn there. rgb() leaves transparency out of the comparison.
        EXPECT_EQ(picture.pixelColor(2, 2).rgb(), v.theme->colours.surface.rgb());
    }
}

} // namespace
} // namespace kelvora
