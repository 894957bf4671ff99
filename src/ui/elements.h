#pragma once

// The small elements that give the form-like screens one look, and the formatting of times
// and signing methods.

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace kelvora {

class AppLocalizations;

// Shows outside text (the server's, the package's, the content's, the user's) exactly as
// written: never as HTML, never with links that open. It wraps, since nobody knows how long
// such a text is.
class PlainLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);
};

// The body of a form-like screen: scrollable, 24 px around, one column at most 420 px wide,
// centred both ways while it fits, whose children are stretched to its width, one under the
// other. It takes no focus itself.
class FormBody : public QScrollArea
{
    Q_OBJECT

public:
    explicit FormBody(QWidget *parent = nullptr);

    void addWidget(QWidget *child);
    QVBoxLayout *column() const { return _column; }
    // For a page that lists what it holds: the column starts at the top instead of the middle.
    void alignTop();

private:
    QVBoxLayout *_column;
};

// The filled pill-shaped button of the theme: primary ground, on-primary label. A label too
// long for the width wraps, and the button grows to hold its lines. Busy, it keeps its focus
// and its label (for its name and its size) but shows a muted ground and takes no presses.
class FilledButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FilledButton(const QString &label = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    QFont labelFont() const;

    bool _busy = false;
};

// A 20 px spinner; while it turns it carries the label of what it waits for as its name.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int _timer = 0;
    int _angle = 0;
};

// A filled button with 16 px above it. Busy, it cannot be pressed and shows a spinner named
// by the label instead of the label; it keeps the focus, so that a keyboard user stays where
// they were. Without an action it is disabled.
class BusyButton : public QWidget
{
    Q_OBJECT

public:
    explicit BusyButton(const QString &label, std::function<void()> action = {}, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setAction(std::function<void()> action);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    FilledButton *button() const { return _button; }
    Spinner *spinner() const { return _spinner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QString _label;
    std::function<void()> _action;
    bool _busy = false;
    FilledButton *_button;
    Spinner *_spinner;
};

// A text in the theme's error colour, 12 px below what precedes it.
class ErrorText : public PlainLabel
{
    Q_OBJECT

public:
    explicit ErrorText(const QString &text, QWidget *parent = nullptr);

    // Shows the text, or hides the line for an empty one. A new error is announced to
    // assistive technologies as an alert.
    void showError(const QString &text);
};

// The application's logo at the given width, centred, with 24 px below it.
class BrandLogo : public QLabel
{
    Q_OBJECT

public:
    explicit BrandLogo(int width, QWidget *parent = nullptr);
};

// "07:05": the local hour and minute, two digits each.
QString clockTime(const QDateTime &at);

// "HH:mm" when `at` falls on the local calendar day of `now`, else "d.M.yyyy HH:mm".
QString formatTime(const QLocale &locale, qint64 atSeconds, qint64 nowSeconds);
QString formatTime(const QWidget *context, qint64 atSeconds, qint64 nowSeconds);

// The label of the method by which an entry was signed; empty for an unknown code.
QString methodLabel(const AppLocalizations &l10n, QStringView code);

} // namespace kelvora
