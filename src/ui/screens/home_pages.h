#pragma once

// The pages the home screen opens, each made by a constructor the caller may replace: the
// window gives the real screens, tests give their own. A page not yet given is a plain page
// with its title.

#include <QWidget>

#include <functional>

namespace kelvora {

class AppState;
struct TextPair;

using PageConstructor = std::function<QWidget *(AppState &state)>;

struct HomePages
{
    PageConstructor book;
    PageConstructor voyages;
    PageConstructor checks;
    PageConstructor settings;
    // The sign-in screen in its again mode, which closes itself after a good sign-in.
    PageConstructor signInAgain;

    // Every page not given becomes its default: the settings screen, or a plain page.
    HomePages withDefaults() const;
};

// A page that shows only its title.
QWidget *placeholderPage(const TextPair &title);

} // namespace kelvora
