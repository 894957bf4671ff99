#include "ui/links.h"

#include "l10n/app_localizations.h"
#include "support/task_result.h"
#include "ui/page_stack.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kelvora {
namespace {

enum class Check { online, offline, throws };
enum class Launch { opens, refuses, throws };

// Stands for the desktop: records what was asked of it.
struct FakeDesktop
{
    Check check = Check::online;
    Launch launch = Launch::opens;
    int checks = 0;
    std::vector<QUrl> launched;

    LinkOpener opener(const std::shared_ptr<FakeDesktop> &self) const
    {
        return LinkOpener([self]() -> QCoro::Task<bool> { return connected(self); },
                          [self](QUrl url) -> QCoro::Task<bool> { return open(self, std::move(url)); });
    }

    static QCoro::Task<bool> connected(std::shared_ptr<FakeDesktop> self)
    {
        ++self->checks;
        if (self->check == Check::throws)
            throw std::runtime_error("no network manager");
        co_return self->check == Check::online;
    }

    static QCoro::Task<bool> open(std::shared_ptr<FakeDesktop> self, QUrl url)
    {
        self->launched.push_back(url);
        if (self->launch == Launch::throws)
            throw std::runtime_error("no browser");
        co_return self->launch == Launch::opens;
    }
};

TEST(LinkOpener, EachResult)
{
    const struct
    {
        const char *address;
        Check check;
        Launch launch;
        LinkResult result;
        bool asksCheck;
        const char *launched; // null: the launcher is not asked
    } cases[] = {
        { "https://example.org/manual", Check::online, Launch::opens, LinkResult::opened, true,
          "https://example.org/manual" },
        { "  HTTP://Example.org/a?b=1 \n", Check::online, Launch::opens, LinkResult::opened, true,
          "http://example.org/a?b=1" },
        { "https://example.org", Check::offline, Launch::opens, LinkResult::offline, true, nullptr },
        { "https://example.org", Check::throws, Launch::opens, LinkResult::opened, true, "https://example.org" },
        { "https://example.org", Check::online, Launch::refuses, LinkResult::failed, true, "https://example.org" },
        { "https://example.org", Check::online, Launch::throws, LinkResult::failed, true, "https://example.org" },
        { "file:///etc/passwd", Check::online, Launch::opens, LinkResult::invalid, false, nullptr },
        { "javascript:alert(1)", Check::online, Launch::opens, LinkResult::invalid, false, nullptr },
        { "mailto:a@example.org", Check::online, Launch::opens, LinkResult::invalid, false, nullptr },
        { "https:///path-only", Check::online, Launch::opens, LinkResult::invalid, false, nullptr },
        { "https://exa mple.org", Check::online, Launch::opens, LinkResult::invalid, false, nullptr },
        { "example.org", Check::online, Launch::opens, LinkResult::invalid, false, nullptr },
        { "", Check::offline, Launch::opens, LinkResult::invalid, false, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        auto desktop = std::make_shared<FakeDesktop>();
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

TEST(OpenLink, TellsWhyALinkDidNotOpenInTheStacksMessageBar)
{
    const struct
    {
        Check check;
        Launch launch;
        const char *address;
        const char *et, *en; // empty: no message
    } cases[] = {
        { Check::online, Launch::opens, "https://example.org", "", "" },
        { Check::offline, Launch::opens, "https://example.org",
          "Internetiühendus puudub. Link avaneb, kui oled võrgus.",
          "No internet connection. The link opens when you are online." },
        { Check::online, Launch::opens, "file:///etc/passwd", "Seda linki ei saa avada.",
          "This link cannot be opened." },
        { Check::online, Launch::refuses, "https://example.org", "Linki ei õnnestunud avada.",
          "The link could not be opened." },
    };
    for (const auto &c : cases) {
        for (bool estonian : { true, false }) {
            SCOPED_TRACE(std::string(c.en) + (estonian ? " (et)" : " (en)"));
            auto desktop = std::make_shared<FakeDesktop>();
            desktop->check = c.check;
            desktop->launch = c.launch;
            PageStack stack;
            stack.setLocale(estonian ? QLocale(QLocale::Estonian) : QLocale(QLocale::English));
            auto *page = new QLabel;
            stack.setFirstPage(page, QStringLiteral("home"));
            test::resultOf(openLink(page, desktop->opener(desktop), QString::fromUtf8(c.address)));
            EXPECT_EQ(stack.messages()->text(), QString::fromUtf8(estonian ? c.et : c.en));
        }
    }
    // Offline, the link is not opened later by itself.
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->check = Check::offline;
    QLabel alone;
    test::resultOf(openLink(&alone, desktop->opener(desktop), QStringLiteral("https://example.org")));
    desktop->check = Check::online;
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
