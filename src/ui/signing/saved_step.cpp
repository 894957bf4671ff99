/*
 * Shows the closing view of a signature and passes a click on its button to `onDone`; what happens
 * next is the caller's choice. The texts are read once at construction, while the icon is painted
 * again when the palette changes.
 */
#include "ui/signing/saved_step.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/signing/signing_icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kSaved { QStringLiteral("Salvestatud"), QStringLiteral("Saved") };
const TextPair kDone { QStringLiteral("Valmis"), QStringLiteral("Done") };

constexpr int kIconSize = 64;

} // namespace

SavedStep::SavedStep(const AppLocalizations &l10n, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , _icon(new QLabel(this))
    , _done(new FilledButton(kDone.in(l10n), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    _icon->setAlignment(Qt::AlignCenter);
    _icon->setTextFormat(Qt::PlainText);
    auto *heading = new PlainLabel(kSaved.in(l10n), this);
    heading->setObjectName(QStringLiteral("savedHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(themeOf(this).titleLarge.font(heading->font()));
    _done->setObjectName(QStringLiteral("done"));
    _done->setAutoDefault(false);
    column->addWidget(_icon);
    column->addWidget(heading);
    column->addSpacing(8);
    column->addWidget(_done);
    connect(_done, &QPushButton::clicked, this, [onDone = std::move(onDone)] {
        // An empty `onDone` is allowed; the button then does nothing.
        if (onDone)
            onDone();
    });
    paintIcon();
}

QWidget *SavedStep::firstFocus() const
{
    return _done;
}

void SavedStep::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintIcon();
}

// The colour is fixed in the pixmap, so it does not follow the palette by itself; `changeEvent`
// calls this again once the base class has handled the change.
void SavedStep::paintIcon()
{
    _icon->setPixmap(signingIcon(SigningIcon::checkCircle, kIconSize, themeOf(this).colours.primary, devicePixelRatioF()));
}

} // namespace kelvora
