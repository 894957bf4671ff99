/*
 * Drives the sign-in page with typed keys and clicks against a fake server, then checks the error
 * text, the link, the focus or the phase that follows. The page tests build a SignInPage, which
 * starts the app, stores the language, runs init() and swaps in a fake desktop that records opened
 * addresses. A test may then change the fake account or script an answer, and calls show() before
 * it uses the page. Sign-in and links finish asynchronously, so the checks wait through settle().
 * The last test calls the text and link functions directly, without a window.
 */
#include "app/app_state.h"
#include "db/app_database.h"
#include "db/meta_keys.h"
#include "store/entry_log.h"
#include "support/fake_desktop.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/links.h"
#include "ui/screens/root_fixture.h"
#include "ui/screens/sign_in_screen.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::FakeAnswer;
using test::resultOf;

constexpr const char *kEmail = "cadet@example.org";
constexpr const char *kPassword = "correct horse";

struct SignInPage
{
    // Must stay declared before state: members are initialised in declaration order, and state is
    // a reference obtained from screen.app().start().
    test::ScreenHarness screen;
    AppState &state;
    std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();
    SignInScreen *page = nullptr;

    explicit SignInPage(test::ScreenHarness::Options options = {})
        : screen(std::move(options))
        , state(screen.app().start())
    {
        // The expected texts are English, so the language is stored before init() runs.
        resultOf(state.services().db->setMeta(std::string(meta::lang), "en"));
        resultOf(state.init());
        state.services().links = desktop->opener(desktop);
        // No code by default, so e-mail and password are enough. A test that wants a code calls
        // setAccount() again before it signs in.
        screen.app().fake.setAccount(kEmail, kPassword, std::nullopt);
    }

    // Call this before codeField(), which dereferences page. With again set, the page is pushed on
    // top of what the stack already holds, so the test must set a first page beforehand. Otherwise
    // it becomes the first page itself.
    void show(bool again = false)
    {
        page = new SignInScreen(state, again);
        if (again)
            screen.stack().push(page, QStringLiteral("signIn"));
        else
            screen.stack().setFirstPage(page, QStringLiteral("signIn"));
    }

    // Recognises the code field as the visible line edit without an object name. Naming that
    // field, or adding another unnamed one to the page, would break this lookup. Gives nullptr
    // while the field is hidden.
    QLineEdit *codeField()
    {
        for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
            if (field->isVisible() && field->objectName().isEmpty())
                return field;
        }
        return nullptr;
    }

    // An empty result means either that no ErrorText is visible or that the visible one has no
    // text.
    QString error()
    {
        auto *text = test::visible<ErrorText>(page);
        return text ? text->text() : QString();
    }

    // Types into the fields without clearing them first, so it suits a freshly shown page. It
    // waits until the state is idle, then runs the event loop once more so that events still
    // queued reach the page before the caller looks at it.
    void signIn(const QString &email, const QString &password)
    {
        screen.type(QStringLiteral("email"), email);
        screen.type(QStringLiteral("password"), password);
        screen.click(QStringLiteral("signIn"));
        screen.settle([&] { return !state.busy(); });
        QCoreApplication::processEvents();
    }
};

TEST(SignInScreen, EachOutcomeShowsItsText)
{
    // The terms text names the server's host. QUrl::host() leaves out the port, so a throwaway
    // fake can supply the value for the fakes built later in the loop.
    const QString host = QUrl(QString::fromStdString(test::FakeOfflineApi().baseUrl())).host();
    const struct
    {
        const char *name;
        // Without an answer the fake server judges the password itself. With one, the scripted
        // reply decides, which is why those cases can use the right password.
        std::optional<FakeAnswer> answer;
        const char *password;
        QString text;
        bool link;
    } cases[] = {
        { "wrong password", {}, "nope", QStringLiteral("Wrong e-mail or password."), false },
        { "wrong without detail", FakeAnswer::error(401, ""), kPassword, QString(), false },
        { "another device", FakeAnswer::error(409, "Active elsewhere."), kPassword,
          QStringLiteral("Your record book is active on another device. Sync it, then release it on the web (Account → "
                         "Offline app), and sign in here again."),
          true },
        { "terms", FakeAnswer::error(403, "Accept.", "terms"), kPassword,
          QStringLiteral("Accept the terms of use on %1 first, then sign in here.").arg(host), true },
        { "api off", FakeAnswer::error(404, "Not found."), kPassword, QStringLiteral("The server does not accept the app yet."),
          false },
        { "locked", FakeAnswer::error(429, "Wait."), kPassword, QStringLiteral("Too many attempts. Try again later."), false },
        { "failed, plain server text", FakeAnswer::error(500, "<b>Down</b>"), kPassword, QStringLiteral("<b>Down</b>"), false },
    };
    // Each case gets a new SignInPage, so neither a scripted answer nor a launched address carries
    // over to the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SignInPage signIn;
        if (c.answer)
            signIn.screen.app().fake.script("POST", "/device/register", *c.answer);
        signIn.show();
        signIn.signIn(QString::fromLatin1(kEmail), QString::fromLatin1(c.password));
        EXPECT_EQ(signIn.error(), c.text);
        // A refusal must leave the app in the sign-in phase.
        EXPECT_EQ(signIn.state.phase(), Phase::signIn);
        auto *web = test::visible<QPushButton>(signIn.page, {}, QStringLiteral("Open the web page"));
        EXPECT_EQ(web != nullptr, c.link);
        if (c.link) {
            QTest::mouseClick(web, Qt::LeftButton);
            ASSERT_TRUE(signIn.screen.settle([&] { return !signIn.desktop->launched.empty(); }));
            const QString base = QString::fromStdString(signIn.state.services().baseUrl);
            // The two linked cases open different pages: terms goes to the root of the server with
            // a closing slash, another device to /account/offline.
            EXPECT_EQ(signIn.desktop->launched.back().toString(),
                      QString::fromLatin1(c.name) == QLatin1String("terms") ? base + u'/' : base + QStringLiteral("/account/offline"));
        }
    }
}

TEST(SignInScreen, ACodeFieldShowsWhenTheServerAsksAndTheCodeSignsIn)
{
    SignInPage signIn;
    // Replaces the account set by the constructor with one that needs a code.
    signIn.screen.app().fake.setAccount(kEmail, kPassword, "123456");
    signIn.show();
    EXPECT_EQ(signIn.codeField(), nullptr);
    signIn.signIn(QString::fromLatin1(kEmail), QString::fromLatin1(kPassword));
    // Being asked for a code is not an error: the field appears and the error text stays empty.
    EXPECT_EQ(signIn.error(), QString());
    ASSERT_NE(signIn.codeField(), nullptr);
    signIn.codeField()->setFocus();
    // The spaces around the code are deliberate input: sign-in must still succeed with them.
    QTest::keyClicks(signIn.codeField(), QStringLiteral(" 123456 "));
    // Return in a field signs in.
    QTest::keyClick(signIn.codeField(), Qt::Key_Return);
    ASSERT_TRUE(signIn.screen.settle([&] { return signIn.state.phase() == Phase::setPin; }));
}

TEST(SignInScreen, TheDemoSwitchShowsAndChangesOnlyBeforeAnAccountIsStored)
{
    {
        SignInPage fresh;
        fresh.show();
        auto *demo = fresh.screen.find<QCheckBox>(QStringLiteral("demoServer"));
        ASSERT_NE(demo, nullptr);
        EXPECT_FALSE(demo->isChecked());
        EXPECT_TRUE(demo->isEnabled());
        // On the box itself: the row is wider than its label.
        QTest::mouseClick(demo, Qt::LeftButton, {}, QPoint(8, demo->height() - demo->sizeHint().height() / 2));
        ASSERT_TRUE(fresh.screen.settle([&] { return fresh.state.demo() && demo->isChecked(); }));
        EXPECT_EQ(QString::fromStdString(fresh.state.services().baseUrl), QString::fromStdString(fresh.screen.app().fake.baseUrl()) + QStringLiteral("/demo"));
    }
    {
        // An account was stored, on the production server: no switch.
        SignInPage used;
        resultOf(used.state.services().db->setMeta(std::string(meta::registeredUuid), "device-1"));
        // The constructor already ran init() on a database without the device id, so it runs again
        // here, before the page is built.
        resultOf(used.state.init());
        used.show();
        EXPECT_EQ(used.screen.find(QStringLiteral("demoServer")), nullptr);
    }
    {
        // On the demo server with an account stored: shown on, not changeable.
        SignInPage demoUsed;
        // The demo server is chosen first, while no account is stored yet, because the switch is
        // fixed afterwards.
        resultOf(demoUsed.state.setDemo(true));
        resultOf(demoUsed.state.services().db->setMeta(std::string(meta::registeredUuid), "device-1"));
        resultOf(demoUsed.state.init());
        demoUsed.show();
        auto *demo = demoUsed.screen.find<QCheckBox>(QStringLiteral("demoServer"));
        ASSERT_NE(demo, nullptr);
        EXPECT_TRUE(demo->isChecked());
        EXPECT_FALSE(demo->isEnabled());
    }
}

TEST(SignInScreen, TheAgainModeFixesTheEmailHasNoLogoOrSwitchAndClosesOnSuccess)
{
    SignInPage signIn;
    // Signs in through the state, without a page, so that an account exists for the page to
    // repeat.
    resultOf(signIn.state.signIn(kEmail, kPassword));
    // The page underneath: when the sign-in page closes, the depth drops from 2 to 1.
    signIn.screen.stack().setFirstPage(new QWidget, QStringLiteral("home"));
    signIn.show(true);
    auto *email = signIn.screen.find<QLineEdit>(QStringLiteral("email"));
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->text(), QString::fromLatin1(kEmail));
    EXPECT_FALSE(email->isEnabled());
    EXPECT_EQ(signIn.screen.find(QStringLiteral("brandLogo")), nullptr);
    EXPECT_EQ(signIn.screen.find(QStringLiteral("demoServer")), nullptr);
    // The e-mail is fixed, so the password is the first thing to type and must already have the
    // focus.
    EXPECT_EQ(signIn.screen.window().focusWidget(), signIn.screen.find(QStringLiteral("password")));
    signIn.screen.type(QStringLiteral("password"), QString::fromLatin1(kPassword));
    signIn.screen.click(QStringLiteral("signIn"));
    ASSERT_TRUE(signIn.screen.settle([&] { return signIn.screen.stack().depth() == 1; }));
}

TEST(SignInScreen, TheManualOpensInTheLanguageInForce)
{
    // The harness gets et although the constructor stores en under meta::lang. The address
    // expected below has et.
    SignInPage signIn({ .language = QStringLiteral("et") });
    signIn.show();
    signIn.screen.click(QStringLiteral("userManualSignIn"));
    ASSERT_TRUE(signIn.screen.settle([&] { return !signIn.desktop->launched.empty(); }));
    EXPECT_EQ(signIn.desktop->launched.back().toString(),
              manualUrl(QString::fromStdString(signIn.state.services().baseUrl), u"et"));
}

TEST(SignInTexts, OutcomesWithoutATextOrLinkShowNothing)
{
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    for (const std::optional<SignInOutcome> outcome :
         { std::optional<SignInOutcome>(), std::optional(SignInOutcome::ok), std::optional(SignInOutcome::needsCode) }) {
        // A detail and a host are passed on purpose, to show that they do not produce a text for
        // these outcomes.
        EXPECT_EQ(signInText(en, outcome, std::string("detail"), QStringLiteral("host")), QString());
        EXPECT_EQ(signInLink(outcome, "https://x.example/"), QString());
    }
    // Trailing slashes of the base are dropped before the path is added, so three of them do not
    // end up in the address.
    EXPECT_EQ(signInLink(SignInOutcome::anotherDevice, "https://x.example///"), QStringLiteral("https://x.example/account/offline"));
    EXPECT_EQ(signInText(en, SignInOutcome::wrong, std::nullopt, {}), QString());
    EXPECT_EQ(signInText(lookupAppLocalizations(u"et"), SignInOutcome::network, std::nullopt, {}),
              QStringLiteral("Serveriga ei saa ühendust. Proovi uuesti, kui internet on olemas."));
}

} // namespace
} // namespace kelvora
