#pragma once

// What assistive technologies learn of our own widgets: the message bar is an alert, the
// spinner an animation, a busy filled button says it is busy, level chips and readiness badges
// are static text. Stock widgets keep Qt's own descriptions.

class QWidget;

namespace kelvora {

// Installs the factory of our widgets' descriptions; later calls do nothing. Our widgets call it
// when they are made.
void installAccessibleFactory();

// Tells assistive technologies to read the widget out now, as an alert (the message bar when a
// message shows).
void announceAlert(QWidget *widget);

} // namespace kelvora
