/*
 * Describes the app's own widgets to Qt's accessibility layer. installAccessibleFactory registers
 * describe, which Qt calls with an object it needs an interface for; describe picks a role or
 * wrapper by type and returns null for the rest, which leaves them to Qt. The wrappers start from
 * QAccessibleWidget's answers and change only what differs.
 */
#include "ui/accessible.h"

#include "ui/elements.h"
#include "ui/ready_badge.h"
#include "ui/task_level.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace kelvora {

namespace {

class FilledButtonAccessible : public QAccessibleWidget
{
public:
    explicit FilledButtonAccessible(FilledButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        // An accessible name set on the widget wins; the visible text only fills in for a missing
        // one.
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = button()->isBusy();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action != pressAction())
            return QAccessibleWidget::doAction(action);
        // A press from assistive technology is dropped while the button is busy or disabled.
        if (button()->isEnabled() && !button()->isBusy())
            button()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but a FilledButton.
    FilledButton *button() const { return static_cast<FilledButton *>(widget()); }
};

// The message bar lives with the page stack; its text is that of its one label.
class MessageBarAccessible : public QAccessibleWidget
{
public:
    explicit MessageBarAccessible(QWidget *bar)
        : QAccessibleWidget(bar, QAccessible::AlertMessage)
    { }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            if (const auto *label = widget()->findChild<QLabel *>())
                text = label->text();
        }
        return text;
    }
};

QAccessibleInterface *describe(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<FilledButton *>(object))
        return new FilledButtonAccessible(button);
    if (auto *spinner = qobject_cast<Spinner *>(object))
        return new QAccessibleWidget(spinner, QAccessible::Animation);
    if (auto *chip = qobject_cast<LevelChip *>(object))
        return new QAccessibleWidget(chip, QAccessible::StaticText);
    if (auto *badge = qobject_cast<ReadyBadge *>(object))
        return new QAccessibleWidget(badge, QAccessible::StaticText);
    // Matched by class name because no header included here declares the type; the cast relies on
    // that class being a widget.
    if (object && object->inherits("kelvora::MessageBar"))
        return new MessageBarAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void installAccessibleFactory()
{
    // A function's static is initialised once, so repeated calls register the factory once. The
    // comma gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(describe), true);
    Q_UNUSED(installed);
}

void announceAlert(QWidget *widget)
{
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace kelvora
