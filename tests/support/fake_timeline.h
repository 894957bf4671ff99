#pragma once

// A test's own clock and timers. Time moves only when the test advances it; the timers that
// fall due on the way fire one by one in the order of their moments, with the clock standing
// at each moment as it fires. The timeline must outlive the timers it made.

#include "sync/timers.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelvora::test {

class FakeTimeline
{
public:
    explicit FakeTimeline(QDateTime start = QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
    FakeTimeline(const FakeTimeline &) = delete;
    FakeTimeline &operator=(const FakeTimeline &) = delete;

    QDateTime now() const { return _start.addMSecs(_elapsed.count()); }
    std::function<QDateTime()> clock();
    TimerFactory timers();

    // Sets the wall clock, as a user changing the computer's date does; the timers' moments keep
    // their distance from now.
    void setNow(const QDateTime &now) { _start = now.addMSecs(-_elapsed.count()); }
    void advance(std::chrono::milliseconds by);
    // Moves to the next moment a timer falls due and fires what is due then; false when no
    // timer is active.
    bool advanceToNextTimer();
    // When the next active timer falls due; none when no timer is active.
    std::optional<QDateTime> nextDue() const;

private:
    class FakeTimer;
    friend class FakeTimer;

    FakeTimer *nextActive() const;

    QDateTime _start;
    std::chrono::milliseconds _elapsed { 0 };
    std::uint64_t _starts = 0;
    std::vector<FakeTimer *> _timers;
};

} // namespace kelvora::test
