/*
 * Builds the home screen with page constructors for the book, the voyages, the checks and the
 * repeated sign-in. The book screen gets its own openers for tasks, chapters and printouts, so the
 * screens need not create one another directly.
 */
#include "ui/screens/app_pages.h"

#include "ui/book/book_screen.h"
#include "ui/book/task_screen.h"
#include "ui/chapters/chapter_screen.h"
#include "ui/screens/checks_screen.h"
#include "ui/screens/home_screen.h"
#include "ui/screens/printout_screen.h"
#include "ui/screens/sign_in_screen.h"
#include "ui/screens/voyages_screen.h"
#include "ui/signing/sign_flow_page.h"

namespace kelvora {

namespace {

QWidget *makeBookScreen(AppState &app)
{
    // The openers keep a reference to the application state and run later, on demand, so the state
    // must outlive the book screen.
    BookScreen::Options options;
    options.openSignFlow = signFlowOpener(app);
    options.pages.task = [&app](const std::string &book, const std::string &taskNo) -> QWidget * {
        return makeTaskScreen(app, book, taskNo);
    };
    options.pages.chapter = [&app](const std::string &book, const std::string &chapter) -> QWidget * {
        return makeChapterScreen(app, book, chapter);
    };
    options.pages.printout = [&app](const std::string &book, const QString &title) -> QWidget * {
        return new PrintoutScreen(app, QString::fromStdString(book), title);
    };
    return new BookScreen(app, std::move(options));
}

} // namespace

QWidget *makeHomeScreen(AppState &state)
{
    HomePages pages;
    pages.book = &makeBookScreen;
    pages.voyages = [](AppState &app) -> QWidget * {
        return new VoyagesScreen(app, { .openSignFlow = signFlowOpener(app) });
    };
    pages.checks = [](AppState &app) -> QWidget * { return new ChecksScreen(app); };
    pages.signInAgain = [](AppState &app) -> QWidget * { return new SignInScreen(app, true); };
    // The settings page is left unset here; withDefaults() fills it with the real settings screen.
    return new HomeScreen(state, pages.withDefaults());
}

} // namespace kelvora
