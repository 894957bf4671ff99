#include "ui/screens/app_pages.h"

#include "ui/screens/checks_screen.h"
#include "ui/screens/home_screen.h"
#include "ui/screens/sign_in_screen.h"

namespace kelvora {

QWidget *makeHomeScreen(AppState &state)
{
    HomePages pages;
    pages.checks = [](AppState &app) -> QWidget * { return new ChecksScreen(app); };
    pages.signInAgain = [](AppState &app) -> QWidget * { return new SignInScreen(app, true); };
    return new HomeScreen(state, pages.withDefaults());
}

} // namespace kelvora
