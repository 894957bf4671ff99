#pragma once

// The steps most saves hand to SaveAction: append one entry, then refresh the application
// state while it lives.

#include "protocol/entry.h"

#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

namespace kelvora {

class AppState;
class EntryLog;

QCoro::Task<void> appendEntry(EntryLog *log, EntryDraft draft);
// Built inside the write: a rule the builder enforces fails the save like a failed append.
QCoro::Task<void> appendEntry(EntryLog *log, std::function<EntryDraft()> build);
QCoro::Task<void> refreshState(QPointer<AppState> state);

} // namespace kelvora
