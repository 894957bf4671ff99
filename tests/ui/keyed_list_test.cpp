/*
 * Checks how KeyedList brings its rows in line with a new list of keys: which widgets it makes,
 * keeps and drops, and what happens to typed text, Tab order, focus and scroll position. The
 * fixture places the list between two plain fields and records the keys for which each call made
 * or updated a row. A last test puts a long list in a scroll area instead.
 */
#include "ui/keyed_list.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// A row with a field: what the user types there must survive an update.
QWidget *row(const QString &key)
{
    // The object names carry the key, so the update callback can check that it got the right row
    // and tabOrder() can return readable names.
    auto *widget = new QWidget;
    widget->setObjectName(key);
    auto *layout = new QVBoxLayout(widget);
    auto *field = new QLineEdit(widget);
    field->setObjectName(QStringLiteral("field-") + key);
    layout->addWidget(field);
    return widget;
}

// The key has to be in the list: widget() gives null for one that is not.
QLineEdit *fieldOf(KeyedList &list, const QString &key)
{
    return list.widget(key)->findChild<QLineEdit *>();
}

struct Keyed : testing::Test
{
    QWidget window;
    // Has no parent until SetUp() puts it in the window, which then owns and deletes it.
    KeyedList *list = new KeyedList;
    QStringList made;
    QStringList updated;

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        // The fields before and after the list are its neighbours in the focus chain, so a row
        // linked in at the wrong place shows up in tabOrder().
        auto *before = new QLineEdit(&window);
        before->setObjectName(QStringLiteral("before"));
        layout->addWidget(before);
        list->setParent(&window);
        layout->addWidget(list);
        auto *after = new QLineEdit(&window);
        after->setObjectName(QStringLiteral("after"));
        layout->addWidget(after);
        window.show();
    }

    // Clears both records first, so made and updated tell only about the latest call.
    void reconcile(const QStringList &keys)
    {
        made.clear();
        updated.clear();
        list->reconcile(
            keys,
            [this](const QString &key) {
                made << key;
                return row(key);
            },
            [this](QWidget *widget, const QString &key) {
                EXPECT_EQ(widget->objectName(), key);
                updated << key;
            });
    }

    // The fields Tab visits in the window.
    QStringList tabOrder()
    {
        QApplication::processEvents();
        QStringList order;
        QWidget *first = window.findChild<QLineEdit *>(QStringLiteral("before"));
        QWidget *w = first;
        // The focus chain is a ring, so the walk ends when it is back at its start. The test comes
        // after the step because w begins equal to first.
        do {
            // Skips the widgets that are no line edits, and the fields of rows that are hidden.
            if (qobject_cast<QLineEdit *>(w) && w->isVisibleTo(&window))
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != first);
        return order;
    }
};

TEST_F(Keyed, AKeyThatStaysKeepsItsWidgetAndWhatWasTypedInIt)
{
    reconcile({ "a", "b", "c" });
    EXPECT_EQ(made, (QStringList { "a", "b", "c" }));
    const QPointer<QWidget> a = list->widget("a"), b = list->widget("b");
    fieldOf(*list, "b")->setText(QStringLiteral("typed"));

    // The second "b" is dropped, so four keys give three rows. The new row "d" is made and then
    // updated like the kept ones.
    reconcile({ "c", "b", "d", "b" });
    EXPECT_EQ(made, QStringList { "d" });
    EXPECT_EQ(updated, (QStringList { "c", "b", "d" }));
    EXPECT_EQ(list->keys(), (QStringList { "c", "b", "d" }));
    EXPECT_EQ(list->widget("b"), b.data());
    EXPECT_EQ(fieldOf(*list, "b")->text(), QStringLiteral("typed"));
    EXPECT_EQ(list->widget("a"), nullptr);
    EXPECT_FALSE(a->isVisible());
    // The dropped row is hidden at once but deleted later, so the pending deletion is run here
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    // Shown top to bottom in the new order.
    QApplication::processEvents();
    EXPECT_LT(list->widget("c")->y(), list->widget("b")->y());
    EXPECT_LT(list->widget("b")->y(), list->widget("d")->y());

    reconcile({});
    EXPECT_EQ(list->count(), 0);
}

TEST_F(Keyed, TheTabOrderFollowsTheNewOrder)
{
    reconcile({ "a", "b", "c" });
    EXPECT_EQ(tabOrder(), (QStringList { "before", "field-a", "field-b", "field-c", "after" }));
    reconcile({ "c", "x", "a", "b" });
    EXPECT_EQ(tabOrder(), (QStringList { "before", "field-c", "field-x", "field-a", "field-b", "after" }));
}

// Relies on focusWidget() of the window, which names the child that holds the window's focus even
// when the window is not active.
TEST_F(Keyed, TheFocusStaysAndMovesOnWhenItsWidgetGoes)
{
    reconcile({ "a", "b", "c" });
    fieldOf(*list, "b")->setFocus();
    reconcile({ "c", "a", "b" });
    EXPECT_EQ(window.focusWidget(), fieldOf(*list, "b"));

    // The focused row goes: the row now in its place takes the focus.
    reconcile({ "c", "a", "d" });
    EXPECT_EQ(window.focusWidget(), fieldOf(*list, "d"));
    reconcile({ "c" });
    // The focus was on the third row and only one row is left, so it falls back to that last row.
    EXPECT_EQ(window.focusWidget(), fieldOf(*list, "c"));
}

TEST(KeyedListScroll, AnUpdateKeepsTheScrollPosition)
{
    QScrollArea area;
    auto *list = new KeyedList;
    area.setWidget(list);
    area.setWidgetResizable(true);
    area.resize(360, 200);
    QStringList keys;
    for (int i = 0; i < 40; ++i)
        keys << QString::number(i);
    list->reconcile(keys, row);
    area.show();
    // The rows must be laid out first: until then the scroll bar has no range and would cut 300
    // down.
    QApplication::processEvents();
    area.verticalScrollBar()->setValue(300);

    keys << QStringLiteral("new");
    list->reconcile(keys, row);
    QApplication::processEvents();
    EXPECT_EQ(area.verticalScrollBar()->value(), 300);
}

} // namespace
} // namespace kelvora
