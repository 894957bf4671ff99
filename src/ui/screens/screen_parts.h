#pragma once

// What the account screens share: the title, the PIN field, a field with its label, and the
// refresh that follows the application state.

#include "ui/elements.h"

#include <QObject>
#include <QPushButton>

#include <functional>

class QLineEdit;
class QTimer;

namespace kelvora {

class AppState;
class FormBody;

// A screen's title in the large title style; assistive technologies read it as a heading.
class ScreenTitle : public PlainLabel
{
    Q_OBJECT

public:
    explicit ScreenTitle(QWidget *parent = nullptr);
};

// Runs the screen's refresh once after a burst of notifications of the state: each
// notification only starts a zero-delay timer. Owned by the screen.
class StateRefresh : public QObject
{
    Q_OBJECT

public:
    StateRefresh(AppState &state, QWidget *screen, std::function<void()> refresh);

    // The refresh still to come runs now (tests read a screen right after the state changed).
    void flush();

private:
    QTimer *_timer;
    std::function<void()> _refresh;
};

// A PIN field: each character shown as "•" (the application style's password character), at
// most 12 characters, a number keyboard. No validator: a PIN with a letter can be typed, so
// that the rule's own error shows.
QLineEdit *pinField(QWidget *parent);

inline constexpr int kPinMaxLength = 12;

// A flat button whose label is drawn in the primary colour of the scheme it shows in, so that
// it reads as an action and not as a line of text.
class TextButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TextButton(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void takeColour();
};

QPushButton *textButton(QWidget *parent);

// Adds the label and, under it, the field to the body; the label is the field's buddy, which
// names the field for assistive technologies. The label's text is set by the screen's refresh.
PlainLabel *addField(FormBody *body, QWidget *field);

} // namespace kelvora
