/*
 * Renders screens in each variant of theme, language and width, and inspects their widgets for
 * layout and accessibility faults. renderPicture() must come first, since it shows the window and
 * lets the layouts settle; pictureProblems() then walks the visible widgets and gathers a line of
 * text per fault. The two expect functions join these steps, for a window made by the caller or
 * for a ScreenHarness. No image is compared; pictures are saved on request.
 */
#include "support/screen_pictures.h"

#include "support/screen_harness.h"
#include "ui/elements.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvora::test {

namespace {

// Rounding of the layout: a pixel either way is no fault.
constexpr int kSlack = 1;

QString nameOf(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += u' ' + widget->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        name += QStringLiteral(" \"") + label->text().left(40) + u'"';
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        name += QStringLiteral(" \"") + button->text().left(40) + u'"';
    return name;
}

// The viewport a widget scrolls in, or null.
const QWidget *viewportOf(const QWidget *widget)
{
    // Starts at the parent, so a viewport is not measured against itself but against the next one
    // out or the window. Scroll bars sit beside the viewport, so they do not count as scrolled by
    // their own area.
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w)
            return w;
    }
    return nullptr;
}

void checkFits(const QWidget *widget, QStringList &problems)
{
    const QSize size = widget->size();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->text().isEmpty())
            return;
        // Wrapped text is cut when it needs more height at its width, a single line when it needs
        // more width. A wrapped label 40 high passes if its text needs 41 and is reported at 42.
        if (label->wordWrap() ? label->heightForWidth(size.width()) > size.height() + kSlack
                              : label->sizeHint().width() > size.width() + kSlack)
            problems << nameOf(widget) + QStringLiteral(": cut (") + QString::number(size.width()) + u'x'
                    + QString::number(size.height()) + u')';
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (button->text().isEmpty())
            return;
        const bool cut = button->hasHeightForWidth() ? button->heightForWidth(size.width()) > size.height() + kSlack
                                                     : button->sizeHint().width() > size.width() + kSlack;
        if (cut)
            problems << nameOf(widget) + QStringLiteral(": text does not fit (") + QString::number(size.width())
                    + QStringLiteral(" px)");
    }
}

void checkInside(const QWidget *window, const QWidget *widget, QStringList &problems)
{
    const QWidget *viewport = viewportOf(widget);
    const QWidget *frame = viewport ? viewport : window;
    const QRect within = frame->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
    // mapTo() needs the frame to be an ancestor, which holds for both choices. For a frame 360
    // wide the right edge is 359, or 360 with the slack: at x 10 a width of 351 ends at 360 and
    // passes, 352 is reported.
    const QRect at(widget->mapTo(frame, QPoint(0, 0)), widget->size());
    // A scrolling column may run below its viewport, never beside it.
    const bool outside = viewport ? at.left() < within.left() || at.right() > within.right() : !within.contains(at);
    if (outside)
        problems << nameOf(widget) + QStringLiteral(": outside the window");
}

void checkNamed(const QWidget *widget, QStringList &problems)
{
    // Only controls reached with Tab are checked. One with a focus proxy hands the focus on, so it
    // needs no name of its own.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() || widget->focusProxy())
        return;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(widget));
    if (!accessible) {
        problems << nameOf(widget) + QStringLiteral(": no accessible interface");
        return;
    }
    if (accessible->text(QAccessible::Name).trimmed().isEmpty())
        problems << nameOf(widget) + QStringLiteral(": no accessible name");
    // Client is the role a plain QWidget reports by default, so a custom control without a role of
    // its own is caught here.
    const QAccessible::Role role = accessible->role();
    if (role == QAccessible::NoRole || role == QAccessible::Client)
        problems << nameOf(widget) + QStringLiteral(": no accessible role");
}

void checkPlain(const QWidget *widget, QStringList &problems)
{
    const auto *label = qobject_cast<const QLabel *>(widget);
    if (!label)
        return;
    // A PlainLabel must be set to plain text whatever it says. Another label is reported only if
    // it leaves the format to Qt and its present text looks like markup; one set to RichText
    // passes.
    if (qobject_cast<const PlainLabel *>(label)) {
        if (label->textFormat() != Qt::PlainText)
            problems << nameOf(widget) + QStringLiteral(": outside text shown as rich text");
    } else if (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())) {
        problems << nameOf(widget) + QStringLiteral(": text guessed to be rich text");
    }
}

} // namespace

// Serves as a picture's file name and in failure traces: the dark theme, Estonian and a width of
// 400 give dark-et-400.
QString PictureVariant::name() const
{
    return (theme->isDark ? QStringLiteral("dark-") : QStringLiteral("light-"))
        + (locale.language() == QLocale::Estonian ? QStringLiteral("et-") : QStringLiteral("en-"))
        + QString::number(width);
}

std::vector<PictureVariant> pictureVariants()
{
    std::vector<PictureVariant> variants;
    for (const Theme *theme : { &Theme::light(), &Theme::dark() }) {
        for (const QLocale &locale :
             { QLocale(QLocale::Estonian, QLocale::Estonia), QLocale(QLocale::English, QLocale::UnitedKingdom) }) {
            for (int width : { kPhoneWidth, kNormalWidth })
                variants.push_back({ theme, locale, width });
        }
    }
    return variants;
}

QPixmap renderPicture(QWidget *widget, const QString &path)
{
    widget->show();
    // Height-for-width layouts settle over a few passes; a loaded machine delivers them late.
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    const QPixmap picture = widget->grab();
    if (qEnvironmentVariableIsSet("KELVORA_SCREENS")) {
        // The test programs live in build/tests/.
        const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
        // The path may hold a folder: note/dark-et-400 ends up as
        // build/screens/note/dark-et-400.png. The folder is made first, since save() does not
        // create it.
        const QString file = dir.filePath(path + QStringLiteral(".png"));
        QDir().mkpath(QFileInfo(file).path());
        picture.save(file);
    }
    return picture;
}

QStringList pictureProblems(QWidget *window)
{
    QStringList problems;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        // Hidden widgets may have no settled layout to judge, and a child that is a window of its
        // own, such as a dialog, has no place in this one's coordinates.
        if (!widget->isVisible() || widget->window() != window)
            continue;
        checkFits(widget, problems);
        checkInside(window, widget, problems);
        checkNamed(widget, problems);
        checkPlain(widget, problems);
    }
    return problems;
}

void expectPictures(const QString &name, const PictureWindow &make, int height)
{
    for (const PictureVariant &variant : pictureVariants()) {
        SCOPED_TRACE(variant.name().toStdString());
        // make() has to apply the variant's theme and locale itself; only the size is set here.
        std::unique_ptr<QWidget> window = make(variant);
        window->resize(variant.width, height);
        renderPicture(window.get(), name + u'/' + variant.name());
        const QStringList problems = pictureProblems(window.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}

void expectScreenPictures(const QString &name, const std::function<void(ScreenHarness &)> &setUp, int height)
{
    for (const PictureVariant &variant : pictureVariants()) {
        SCOPED_TRACE(variant.name().toStdString());
        // A fresh harness for each variant, so its state does not carry over. Its window is
        // already shown when setUp runs.
        ScreenHarness harness(ScreenHarness::Options::of(variant, height));
        setUp(harness);
        renderPicture(&harness.window(), name + u'/' + variant.name());
        const QStringList problems = pictureProblems(&harness.window());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}

} // namespace kelvora::test
