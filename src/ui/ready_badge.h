#pragma once

// Whether a task is ready for the officer to sign: its test passed, or the cadet marked it done.
// readyLine is the text alone (the summary of ticked tasks uses it); ReadyBadge puts it beside
// an icon in the colour of the readiness.

#include "signing/readiness.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace kelvora {

class AppLocalizations;
struct Theme;

// "Test passed · 7 / 10 · 2024-05-01" and the like.
QString readyLine(const AppLocalizations &l10n, const TaskReady &ready);

struct ReadyLook
{
    // The bundled icon, such as "icons/test_passed.svg".
    QString icon;
    // Of the icon and of the text.
    QColor colour;
    // 600 for a readiness reached, else 400.
    int weight;

    bool operator==(const ReadyLook &) const = default;
};

class ReadyBadge : public QWidget
{
    Q_OBJECT

public:
    explicit ReadyBadge(const TaskReady &ready, QWidget *parent = nullptr);

    const TaskReady &ready() const { return _ready; }
    static ReadyLook look(const Theme &theme, Readiness readiness);

    QLabel *icon() const { return _icon; }
    QLabel *text() const { return _text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow();

    TaskReady _ready;
    QLabel *_icon;
    QLabel *_text;
};

} // namespace kelvora
