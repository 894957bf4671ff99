/*
 * Lays out and paints one evidence item as a wide button: leading square, two lines of text and a
 * bin. The constructor creates what depends on the item's id and kind, while setItem fills in what
 * may change later and can be called repeatedly. The labels and the image draw themselves as child
 * widgets, so paintEvent adds only the hover, press and focus marks beneath them. The size methods
 * ask the layout, with a floor set by the leading square.
 */
#include "ui/evidence/evidence_block_tile.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_icons.h"
#include "ui/evidence/evidence_image.h"
#include "ui/evidence/evidence_texts.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kPhoto { QStringLiteral("Foto"), QStringLiteral("Photo") };
const TextPair kVideo { QStringLiteral("Video"), QStringLiteral("Video") };
const TextPair kRemove { QStringLiteral("Eemalda"), QStringLiteral("Remove") };

constexpr int kPadding = 8;
constexpr int kGap = 16;
constexpr int kIconSide = 24;

// The icon centred in the leading square, on the variant surface.
QLabel *iconSquare(const QString &icon, const Theme &theme)
{
    auto *square = new QLabel;
    square->setFixedSize(EvidenceBlockTile::leadingSide, EvidenceBlockTile::leadingSide);
    square->setAlignment(Qt::AlignCenter);
    // A label does not paint its Window colour unless it fills its own background.
    square->setAutoFillBackground(true);
    QPalette palette = square->palette();
    palette.setColor(QPalette::Window, theme.colours.surfaceVariant);
    square->setPalette(palette);
    square->setPixmap(evidenceIcon(icon, theme.colours.onSurfaceVariant, kIconSide, square->devicePixelRatioF()));
    return square;
}

} // namespace

EvidenceBlockTile::EvidenceBlockTile(EvidenceStore &store, const EvidenceItem &item, QWidget *parent)
    : QAbstractButton(parent)
    , _item(item)
    , _title(new PlainLabel)
    , _subtitle(new PlainLabel)
    , _remove(new QToolButton)
{
    // The theme comes from the parent. The child widgets are created without one and get the tile
    // as parent when the layout takes them.
    const Theme &theme = themeOf(parent);
    setObjectName(QStringLiteral("evidence-") + QString::fromStdString(item.evidenceUuid));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // As tall as its texts need at its width, never more.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kGap);
    // The kind is decided here once: a video leaves _image null, and a photo hands its icon square
    // to EvidenceImage as the placeholder. A later setItem does not switch between the two.
    if (item.isVideo()) {
        row->addWidget(iconSquare(QStringLiteral("icons/video_camera.svg"), theme), 0, Qt::AlignTop);
    } else {
        _image = new EvidenceImage(store, QString::fromStdString(item.evidenceUuid), leadingSide,
                                   Qt::KeepAspectRatioByExpanding, iconSquare(QStringLiteral("icons/photo.svg"), theme));
        row->addWidget(_image, 0, Qt::AlignTop);
    }

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title->setFont(theme.titleSmall.font(_title->font()));
    texts->addWidget(_title);
    _subtitle->setFont(theme.bodyMedium.font(_subtitle->font()));
    QPalette muted = _subtitle->palette();
    muted.setColor(QPalette::WindowText, theme.colours.onSurfaceVariant);
    _subtitle->setPalette(muted);
    texts->addWidget(_subtitle);
    texts->addStretch();
    row->addLayout(texts, 1);

    _remove->setObjectName(QStringLiteral("evidenceRemove-") + QString::fromStdString(item.evidenceUuid));
    _remove->setIcon(evidenceButtonIcon(QStringLiteral("icons/delete.svg"), theme.colours.onSurfaceVariant,
                                        theme.palette().color(QPalette::HighlightedText), kIconSide));
    _remove->setIconSize({ kIconSide, kIconSide });
    _remove->setAutoRaise(true);
    _remove->setCursor(Qt::PointingHandCursor);
    row->addWidget(_remove, 0, Qt::AlignVCenter);
    // A click on the bin does not also press the tile, because Qt buttons accept mouse events
    // themselves, even while disabled.
    connect(_remove, &QToolButton::clicked, this, &EvidenceBlockTile::removeRequested);

    setItem(item, false);
}

// Expects the same id and kind the tile was built with, since the object names and the image are
// not updated here. An empty caption falls back to the word for the kind. With the title "Pump"
// the bin is announced as "Remove: Pump", which tells the bins of several tiles apart for a screen
// reader.
void EvidenceBlockTile::setItem(const EvidenceItem &item, bool removing)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _item = item;
    const QString caption = QString::fromStdString(item.caption);
    const QString title = !caption.isEmpty() ? caption : item.isVideo() ? kVideo.in(l10n) : kPhoto.in(l10n);
    const QString subtitle = evidenceDayAndState(l10n, item);
    _title->setText(title);
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    // The button's own text is not painted, as paintEvent is replaced; the title label shows it.
    setText(title);
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    _remove->setToolTip(kRemove.in(l10n));
    _remove->setAccessibleName(kRemove.in(l10n) + QStringLiteral(": ") + title);
    _remove->setVisible(item.removable);
    // Disabled while a removal runs, so a second click cannot request another.
    _remove->setEnabled(!removing);
}

// The height never falls below 56 + 2 * 8 = 72, the square with its padding; the width is left to
// the layout.
QSize EvidenceBlockTile::sizeHint() const
{
    return layout()->sizeHint().expandedTo({ 0, leadingSide + 2 * kPadding });
}

QSize EvidenceBlockTile::minimumSizeHint() const
{
    return layout()->minimumSize().expandedTo({ 0, leadingSide + 2 * kPadding });
}

// A narrow tile wraps its texts and grows, while a wide one stops shrinking at 72.
int EvidenceBlockTile::heightForWidth(int width) const
{
    return std::max(layout()->totalHeightForWidth(width), leadingSide + 2 * kPadding);
}

void EvidenceBlockTile::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    // Pressing wins over hovering: 12 percent of the surface's text colour instead of 8.
    if (isDown() || underMouse())
        painter.fillRect(rect(), withOpacity(theme.colours.onSurface, isDown() ? 0.12 : 0.08));
    if (hasFocus()) {
        painter.setPen(QPen(theme.colours.primary, 2));
        // A pen 2 wide reaches 1 to each side of its line, so the inset of 1 keeps the whole frame
        // inside the tile.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// paintEvent reads underMouse(), so entering and leaving must each ask for a repaint.
void EvidenceBlockTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void EvidenceBlockTile::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

} // namespace kelvora
