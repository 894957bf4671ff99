#include "ui/screens/app_pages.h"

#include "ui/screens/checks_screen.h"
#include "ui/screens/home_screen.h"
#include "ui/screens/sign_in_screen.h"
#include "ui/screens/voyages_screen.h"
#include "ui/signing/sign_flow_page.h"

namespace kelvora {

QWidget *makeHomeScreen(AppState &state)
{
    HomePages pages;
    pages.voyages = [](AppState &app) -> QWidget * {
        return new VoyagesScreen(app, { .openSignFlow = signFlowOpener(app) });
    };
    pages.checks = [](AppState &app) -> QWidget * { return new ChecksScreen(app); };
    pages.signInAgain = [](AppState &app) -> QWidget * { return new SignInScreen(app, true); };
    return new HomeScreen(state, pages.withDefaults());
}

} // namespace kelvora
