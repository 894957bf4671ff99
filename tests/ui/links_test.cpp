/*
 * Checks what the user is told when a link does not open, and how the address of the manual is put
 * together. A fake desktop decides whether the device is online and whether the launch succeeds,
 * and the message is read back from the bar of the page stack that holds the page.
 */
#include "ui/links.h"

#include "l10n/app_localizations.h"
#include "support/fake_desktop.h"
#include "support/task_result.h"
#include "ui/page_stack.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kelvora {
namespace {

using test::DesktopCheck;
using test::DesktopLaunch;

// Each row runs in both languages with a fresh stack, so no message is left over from the row
// before. The file address is refused even though the desktop is online and would open it, so the
// address itself decides there.
TEST(OpenLink, TellsWhyALinkDidNotOpenInTheStacksMessageBar)
{
    const struct
    {
        DesktopCheck check;
        DesktopLaunch launch;
        const char *address;
        const char *et, *en; // empty: no message
    } cases[] = {
        { DesktopCheck::online, DesktopLaunch::opens, "https://example.org", "", "" },
        { DesktopCheck::offline, DesktopLaunch::opens, "https://example.org",
          "Internetiühendus puudub. Link avaneb, kui oled võrgus.",
          "No internet connection. The link opens when you are online." },
        { DesktopCheck::online, DesktopLaunch::opens, "file:///etc/passwd", "Seda linki ei saa avada.",
          "This link cannot be opened." },
        { DesktopCheck::online, DesktopLaunch::refuses, "https://example.org", "Linki ei õnnestunud avada.",
          "The link could not be opened." },
    };
    for (const auto &c : cases) {
        for (bool estonian : { true, false }) {
            SCOPED_TRACE(std::string(c.en) + (estonian ? " (et)" : " (en)"));
            auto desktop = std::make_shared<test::FakeDesktop>();
            desktop->check = c.check;
            desktop->launch = c.launch;
            PageStack stack;
            stack.setLocale(estonian ? QLocale(QLocale::Estonian) : QLocale(QLocale::English));
            auto *page = new QLabel;
            stack.setFirstPage(page, QStringLiteral("home"));
            // The message is read only after the task has ended.
            test::resultOf(openLink(page, desktop->opener(desktop), QString::fromUtf8(c.address)));
            EXPECT_EQ(stack.messages()->text(), QString::fromUtf8(estonian ? c.et : c.en));
        }
    }
    // Offline, the link is not opened later by itself.
    auto desktop = std::make_shared<test::FakeDesktop>();
    desktop->check = DesktopCheck::offline;
    // This label sits in no page stack, so openLink() also has to cope without a message bar.
    QLabel alone;
    test::resultOf(openLink(&alone, desktop->opener(desktop), QStringLiteral("https://example.org")));
    desktop->check = DesktopCheck::online;
    EXPECT_TRUE(desktop->launched.empty());
}

TEST(ManualUrl, TrimsTheBaseAndChoosesTheLanguage)
{
    const struct
    {
        const char *base, *language, *url;
    } cases[] = {
        { "https://school.example//", "et", "https://school.example/manual/app?lang=et" },
        { "https://school.example", "en", "https://school.example/manual/app?lang=en" },
        { "https://school.example/", "fi", "https://school.example/manual/app?lang=et" },
        { "https://school.example/", "", "https://school.example/manual/app?lang=et" },
        { "https://school.example/", "EN", "https://school.example/manual/app?lang=et" },
        { "https://school.example/base/", "en", "https://school.example/base/manual/app?lang=en" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(manualUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.language)), QString::fromUtf8(c.url));
    }
}

} // namespace
} // namespace kelvora
