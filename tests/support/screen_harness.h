#pragma once

// A themed main window holding a PageStack, for the tests of one screen: in a chosen language
// and scheme, with controls found by their control key, clicks and typing through QTest, and
// the dialogs the screen opens. The parts of the application state are real where users have
// them: an SQLCipher database in a temporary directory, the fake web service on loopback and
// a clock the test moves. Each part is made on first use.
//
//   test::ScreenHarness screen({ .language = u"et"_s });
//   screen.stack().setFirstPage(new NotePage(screen.database()), u"note"_s);
//   screen.type("note", "Mooring");
//   screen.click("save");
//   screen.settle([&] { return ...; });

#include "l10n/app_localizations.h"
#include "support/app_fixture.h"
#include "support/fake_offline_api.h"
#include "support/fake_timeline.h"
#include "support/screen_pictures.h"
#include "support/test_app_database.h"
#include "ui/page_stack.h"
#include "ui/theme.h"

#include <QLocale>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QDialog;

namespace kelvora::test {

class ScreenHarness
{
public:
    struct Options
    {
        bool dark = false;
        QString language = QStringLiteral("en"); // "en" or "et"
        QSize size { 1000, 800 };

        static Options of(const PictureVariant &variant, int height);
    };

    explicit ScreenHarness(Options options);
    ScreenHarness();
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness &) = delete;
    ScreenHarness &operator=(const ScreenHarness &) = delete;

    QWidget &window() { return *_window; }
    PageStack &stack() { return *_stack; }
    const Theme &theme() const;
    const AppLocalizations &l10n() const;
    // Both take effect at once, as a change of the application's setting would.
    void setLanguage(const QString &language);
    void setDark(bool dark);

    // The whole application (real services over a temporary SQLCipher file and the fake web
    // service), made on first use and not yet started: screens that read the application
    // state call app().start() and usually app().signedIn(...) first.
    AppFixture &app();

    TestAppDatabase &database();
    FakeOfflineApi &web();
    FakeTimeline &clock();

    // The visible control with this control key: on the open dialog when one is open, else on
    // the top page, else anywhere in the window. Null when there is none.
    QWidget *find(const QString &key) const;
    template<typename W> W *find(const QString &key) const { return qobject_cast<W *>(find(key)); }
    // A test failure, and false, when the control is missing.
    bool click(const QString &key);
    bool type(const QString &key, const QString &text);
    bool press(const QString &key, Qt::Key keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // The dialogs opened over the stack and still open, oldest first.
    std::vector<QDialog *> openDialogs() const;
    // Clicks the button with this control key on the newest open dialog.
    bool answerDialog(const QString &buttonKey);

    // Runs the event loop until `done` holds, or fails the test after many rounds; nothing
    // waits for real seconds (answers of the fake web service take milliseconds).
    bool settle(const std::function<bool()> &done);

private:
    void applyLook();

    Options _options;
    std::unique_ptr<QWidget> _window;
    PageStack *_stack;
    std::vector<QPointer<QDialog>> _dialogs;
    std::unique_ptr<AppFixture> _app;
    std::unique_ptr<TestAppDatabase> _database;
    std::unique_ptr<FakeOfflineApi> _web;
    std::unique_ptr<FakeTimeline> _clock;
};

} // namespace kelvora::test
