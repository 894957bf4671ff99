#pragma once

// Pictures of a screen in every scheme and language, at a phone's width and at the normal
// width, each checked for the faults a reader sees: a cut label or button, a control outside
// the window, a control that a screen reader cannot name, outside text shown as rich text.
//
//   test::expectPictures("settings", [&](const test::PictureVariant &v) { return makeWindow(v); });
//
// With KELVORA_SCREENS set, the pictures are saved as build/screens/<name>/<variant>.png.

#include "ui/theme.h"

#include <QLocale>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kelvora::test {

class ScreenHarness;

inline constexpr int kPhoneWidth = 360;
inline constexpr int kNormalWidth = 1000;

struct PictureVariant
{
    const Theme *theme;
    QLocale locale;
    int width;

    // "light-et-360"
    QString name() const;
};

// Light and dark × Estonian and English × 360 px and 1000 px.
std::vector<PictureVariant> pictureVariants();

// Grabs the widget as it shows now (shown first if it is not) and, when KELVORA_SCREENS is
// set, saves it as build/screens/<path>.png.
QPixmap renderPicture(QWidget *widget, const QString &path);

// What is wrong with the window as it is laid out now; empty when nothing is.
QStringList pictureProblems(QWidget *window);

// Makes the window of each variant (already themed, in its language, at its width and the
// given height), renders it as <name>/<variant>, and fails the test for each problem found.
using PictureWindow = std::function<std::unique_ptr<QWidget>(const PictureVariant &variant)>;
void expectPictures(const QString &name, const PictureWindow &make, int height = 800);
// The same over a screen harness made for each variant; setUp puts the screen on its stack.
void expectScreenPictures(const QString &name, const std::function<void(ScreenHarness &)> &setUp, int height = 800);

} // namespace kelvora::test
