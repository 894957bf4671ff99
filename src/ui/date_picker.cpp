/*
 * Asks for a day in a modal calendar and returns it through a coroutine. The range and the
 * starting day are put in order first, then the dialog is built and passed to runDialog, and the
 * coroutine sleeps until an answer comes. The dialog may be destroyed during that wait, so it is
 * held by a QPointer and checked before the selection is read.
 */
#include "ui/date_picker.h"

#include "l10n/app_localizations.h"
#include "ui/dialogs.h"
#include "ui/elements.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {

const TextPair kCancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };
const TextPair kChoose { QStringLiteral("Vali"), QStringLiteral("Choose") };
const TextPair kCalendar { QStringLiteral("Kalender"), QStringLiteral("Calendar") };

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget *parent, QDate first, QDate last, QDate initial, QString help)
{
    // Has to precede the clamp below, since std::clamp is undefined when the lower bound is above
    // the upper one.
    if (first > last)
        first = last;
    // An invalid day starts at `last`. With a range of 1 to 10 March, 15 March becomes 10 March.
    initial = std::clamp(initial.isValid() ? initial : last, first, last);

    const AppLocalizations &l10n = AppLocalizations::of(parent);
    // Has no parent yet; runDialog attaches it to a window. The pointer turns null if the dialog
    // is deleted during the wait.
    QPointer<QDialog> dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("datePicker"));
    dialog->setWindowTitle(kCalendar.in(l10n));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    if (!help.isEmpty()) {
        auto *text = new PlainLabel(help, dialog);
        column->addWidget(text);
    }
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setAccessibleName(kCalendar.in(l10n));
    calendar->setLocale(parent ? parent->locale() : QLocale());
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Limits what the user can select, so the picked day needs no range check afterwards.
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    column->addWidget(calendar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(kCancel.in(l10n), dialog);
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    // With autoDefault off on both buttons, QDialog does not make either the default for Return,
    // which is left to the calendar's activated signal.
    cancel->setAutoDefault(false);
    auto *choose = new FilledButton(kChoose.in(l10n), dialog);
    choose->setObjectName(QStringLiteral("dialogConfirm"));
    choose->setAutoDefault(false);
    choose->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttons->addWidget(cancel);
    buttons->addWidget(choose);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(choose, &QPushButton::clicked, dialog, &QDialog::accept);
    // A double click or Return on a day picks it.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    calendar->setFocus();

    QCoro::Task<int> finished = runDialog(parent, dialog);
    const int result = co_await std::move(finished);
    std::optional<QDate> picked;
    // The calendar is a child of the dialog and dies with it, so the selection may be read only
    // while the dialog is there, and before the deletion is scheduled. A dialog that has gone
    // gives no day.
    if (dialog) {
        if (result == QDialog::Accepted)
            picked = calendar->selectedDate();
        dialog->deleteLater();
    }
    co_return picked;
}

} // namespace kelvora
