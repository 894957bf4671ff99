/*
 * Runs link opening against a fake desktop and checks a table of addresses for three things: the
 * result, how often the connection check was asked, and which address reached the launcher. Each
 * row gets a fresh desktop whose check and launch behaviour are set before the open, so counts
 * from one row cannot leak into the next. A second test asks the real connection check of the
 * machine it runs on.
 */
#include "app/link_opener.h"

#include "support/fake_desktop.h"
#include "support/task_result.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvora {
namespace {

using test::DesktopCheck;
using test::DesktopLaunch;

TEST(LinkOpener, EachResult)
{
    const struct
    {
        const char *address;
        // A check that throws does not stop the link: that row still expects a launch and the
        // result opened, while offline ends before the launcher.
        DesktopCheck check;
        DesktopLaunch launch;
        LinkResult result;
        // False in the rows with a refused address: there the check must not run at all, so the
        // empty address on an offline desktop expects invalid, not offline.
        bool asksCheck;
        const char *launched; // null: the launcher is not asked
    } cases[] = {
        { "https://example.org/manual", DesktopCheck::online, DesktopLaunch::opens, LinkResult::opened, true,
          "https://example.org/manual" },
        { "  HTTP://Example.org/a?b=1 \n", DesktopCheck::online, DesktopLaunch::opens, LinkResult::opened, true,
          "http://example.org/a?b=1" },
        { "https://example.org", DesktopCheck::offline, DesktopLaunch::opens, LinkResult::offline, true, nullptr },
        { "https://example.org", DesktopCheck::throws, DesktopLaunch::opens, LinkResult::opened, true, "https://example.org" },
        { "https://example.org", DesktopCheck::online, DesktopLaunch::refuses, LinkResult::failed, true, "https://example.org" },
        { "https://example.org", DesktopCheck::online, DesktopLaunch::throws, LinkResult::failed, true, "https://example.org" },
        { "file:///etc/passwd", DesktopCheck::online, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
        { "javascript:alert(1)", DesktopCheck::online, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
        { "mailto:a@example.org", DesktopCheck::online, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
        { "https:///path-only", DesktopCheck::online, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
        { "https://exa mple.org", DesktopCheck::online, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
        { "example.org", DesktopCheck::online, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
        { "", DesktopCheck::offline, DesktopLaunch::opens, LinkResult::invalid, false, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        auto desktop = std::make_shared<test::FakeDesktop>();
        desktop->check = c.check;
        desktop->launch = c.launch;
        EXPECT_EQ(test::resultOf(desktop->opener(desktop).open(QString::fromUtf8(c.address))), c.result);
        EXPECT_EQ(desktop->checks, c.asksCheck ? 1 : 0);
        if (c.launched) {
            ASSERT_EQ(desktop->launched.size(), 1u);
            EXPECT_EQ(desktop->launched.front().toString(), QString::fromUtf8(c.launched));
        } else {
            EXPECT_TRUE(desktop->launched.empty());
        }
    }
}

TEST(LinkOpener, TheDesktopCheckCountsAMissingNetworkManagerAsConnected)
{
    // CI has no network manager: either no backend loads, or it does not report "disconnected".
    EXPECT_TRUE(test::resultOf(desktopConnected()));
}

} // namespace
} // namespace kelvora
