/*
 * Plays the desktop behind a LinkOpener: one callback reports the connection, the other opens a
 * link, and both follow the settings a test has chosen.
 */
#pragma once

#include "app/link_opener.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kelvora::test {

enum class DesktopCheck { online, offline, throws };
enum class DesktopLaunch { opens, refuses, throws };

// Stands for the desktop: records what was asked of it.
struct FakeDesktop
{
    DesktopCheck check = DesktopCheck::online;
    DesktopLaunch launch = DesktopLaunch::opens;
    int checks = 0;
    std::vector<QUrl> launched;

    // The callbacks work on self, not on this object, and hold it by shared pointer so it lives as
    // long as the opener. The coroutines take it by value for the same reason.
    LinkOpener opener(const std::shared_ptr<FakeDesktop> &self) const
    {
        return LinkOpener([self]() -> QCoro::Task<bool> { return connected(self); },
                          [self](QUrl url) -> QCoro::Task<bool> { return open(self, std::move(url)); });
    }

    static QCoro::Task<bool> connected(std::shared_ptr<FakeDesktop> self)
    {
        // Counted before the possible throw, so failed checks are included.
        ++self->checks;
        if (self->check == DesktopCheck::throws)
            throw std::runtime_error("no network manager");
        co_return self->check == DesktopCheck::online;
    }

    static QCoro::Task<bool> open(std::shared_ptr<FakeDesktop> self, QUrl url)
    {
        // Recorded first, so a refused or failed launch still shows which link was asked for.
        self->launched.push_back(url);
        if (self->launch == DesktopLaunch::throws)
            throw std::runtime_error("no browser");
        co_return self->launch == DesktopLaunch::opens;
    }
};

} // namespace kelvora::test
