/*
 * Shows a fixed title and message in a form body, and sets both again when the widget's locale
 * changes.
 */
#include "ui/screens/key_lost_screen.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/screens/screen_parts.h"

#include <QEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Äpi andmeid ei saa avada"), QStringLiteral("The app's data cannot be opened") };
// Estonian comes first and English second, as in(this) picks one of the two for this widget.
const TextPair kText {
    QStringLiteral("Seadme andmeid kaitsev võti on kadunud. Andmed jäävad seadmesse; ära kustuta äppi. Võta ühendust "
                   "oma kooliga."),
    QStringLiteral("The key that protects the data on this device is gone. The data stays on the device; do not "
                   "delete the app. Contact your school."),
};

} // namespace

KeyLostScreen::KeyLostScreen(QWidget *parent)
    : QWidget(parent)
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    _title = new ScreenTitle(body);
    body->addWidget(_title);
    _text = new PlainLabel(body);
    body->addWidget(_text);
    // Comes last in the constructor because refresh() uses both labels.
    refresh();
}

void KeyLostScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The labels hold plain strings already chosen for one language, so they have to be set again;
    // nothing else updates them.
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

void KeyLostScreen::refresh()
{
    _title->setText(kTitle.in(this));
    _text->setText(kText.in(this));
}

} // namespace kelvora
