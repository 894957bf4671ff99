#include "sync/timers.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until the work quits it; a loop that nobody quits ends the case as a
// failure instead of hanging the run.
void runUntilQuit(QEventLoop &loop)
{
    bool gaveUp = false;
    QTimer::singleShot(10s, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_FALSE(gaveUp) << "the timer never fired as expected";
}

TEST(QtTimer, RepeatsUntilItsActionStopsIt)
{
    QEventLoop loop;
    int fired = 0;
    std::unique_ptr<Timer> timer;
    timer = makeQtTimer([&] {
        if (++fired == 3) {
            timer->stop();
            loop.quit();
        }
    });
    EXPECT_FALSE(timer->isActive());
    timer->start(1ms, true);
    EXPECT_TRUE(timer->isActive());
    runUntilQuit(loop);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isActive());
}

TEST(QtTimer, AOneShotThatRestartsItselfFiresAgain)
{
    QEventLoop loop;
    int fired = 0;
    std::unique_ptr<Timer> timer;
    timer = makeQtTimer([&] {
        EXPECT_FALSE(timer->isActive());
        if (++fired == 2)
            loop.quit();
        else
            timer->start(1ms, false);
    });
    timer->start(1ms, false);
    runUntilQuit(loop);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer->isActive());
}

} // namespace
} // namespace kelvora
