#pragma once

// The one day picker of the screens: a calendar dialog over the page, limited to a range of
// days. Screens take it as a DatePicker value so that their tests answer it directly.

#include <QDate>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace kelvora {

// The picked day, or none when the picker was cancelled or closed. `initial` is moved into
// [first, last]; a first day after the last counts as the last. `help` shows above the
// calendar when not empty.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *parent, QDate first, QDate last, QDate initial, QString help);

using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(QWidget *parent, QDate first, QDate last,
                                                                    QDate initial, QString help)>;

} // namespace kelvora
