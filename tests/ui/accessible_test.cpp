/*
 * Shows real widgets and asks Qt's accessibility layer what a screen reader would learn about
 * them. One case places several widgets in a window set to Estonian and compares role, name and
 * description against a table. The other takes a single button through idle, busy and idle again
 * while counting presses. Both go through QAccessible interfaces, so a widget that only looks
 * right on screen still fails.
 */
#include "ui/accessible.h"

#include "ui/elements.h"
#include "ui/markup.h"
#include "ui/page_stack.h"
#include "ui/ready_badge.h"
#include "ui/task_level.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// Qt keeps the returned interface in its own cache, so callers must not delete it.
QAccessibleInterface *describe(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

TEST(Accessible, OurWidgetsHaveRolesAndNamesInTheWindowsLanguage)
{
    PageStack stack;
    stack.setLocale(QLocale(QLocale::Estonian, QLocale::Estonia));
    Theme::light().apply(&stack);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *save = new BusyButton(QStringLiteral("Salvesta"), [] {});
    auto *chip = new LevelChip(QStringLiteral("second_compulsory"));
    auto *badge = new ReadyBadge({ Readiness::markedDone, "2024-05-01" });
    auto *markup = new MarkupView(QStringLiteral("# Sildumine\nKontrolli otsi."));
    for (QWidget *widget : std::initializer_list<QWidget *> { save, chip, badge, markup })
        column->addWidget(widget);
    stack.setFirstPage(page, QStringLiteral("page"));
    stack.show();
    stack.messages()->showMessage(QStringLiteral("Internetiühendus puudub."));
    save->setBusy(true);
    // Handles the events queued by showing the stack, the message and the busy state, so the
    // queries below see the settled widgets.
    QApplication::processEvents();

    // The heading is a child that the markup view makes itself, so the test has no pointer to it
    // and finds it by its role.
    QWidget *heading = nullptr;
    for (QWidget *child : markup->findChildren<QWidget *>()) {
        if (describe(child)->role() == QAccessible::Heading)
            heading = child;
    }
    ASSERT_NE(heading, nullptr);

    const struct
    {
        const char *what;
        QWidget *widget;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        { "message bar", stack.messages(), QAccessible::AlertMessage, QStringLiteral("Internetiühendus puudub.") },
        { "spinner", save->spinner(), QAccessible::Animation, QStringLiteral("Salvesta") },
        { "busy button", save->button(), QAccessible::Button, QStringLiteral("Salvesta") },
        { "level chip", chip, QAccessible::StaticText, QStringLiteral("Kohustuslik · 2. tase") },
        { "readiness badge", badge, QAccessible::StaticText, QStringLiteral("Kadett märkis tehtuks · 2024-05-01") },
        { "markup heading", heading, QAccessible::Heading, QStringLiteral("Sildumine") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QAccessibleInterface *described = describe(c.widget);
        ASSERT_NE(described, nullptr);
        EXPECT_EQ(described->role(), c.role);
        EXPECT_EQ(described->text(QAccessible::Name), c.name);
        // Nothing read out in English on an Estonian screen.
        EXPECT_TRUE(described->text(QAccessible::Description).isEmpty());
    }
}

TEST(Accessible, ABusyButtonSaysSoAndItsPressActionWaits)
{
    int presses = 0;
    BusyButton save(QStringLiteral("Save"), [&presses] { ++presses; });
    save.show();
    QAccessibleInterface *button = describe(save.button());
    // The interface pointers are fetched once and reused, while state() is called again at each
    // step because it returns a snapshot by value.
    QAccessibleActionInterface *actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    EXPECT_FALSE(button->state().busy);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);

    save.setBusy(true);
    EXPECT_TRUE(button->state().busy);
    // Busy is not the same as disabled: the button stays enabled, yet the press action below
    // leaves the count at 1.
    EXPECT_FALSE(button->state().disabled);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);

    save.setBusy(false);
    EXPECT_FALSE(button->state().busy);
}

} // namespace
} // namespace kelvora
