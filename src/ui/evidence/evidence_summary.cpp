/*
 * Offers the evidence of each task as a clickable row. evidenceSummaryTiles builds a tile for each
 * task whose item list is not empty; the tile holds its own viewing and items, and a click hands
 * copies of them to openEvidenceViewer at index 0. _retext puts the label into the button's text,
 * which the size hint, the painting and the accessible name share, and a locale change runs it
 * again.
 */
#include "ui/evidence/evidence_summary.h"

#include "l10n/app_localizations.h"
#include "ui/evidence/evidence_icons.h"
#include "ui/evidence/evidence_texts.h"
#include "ui/evidence/evidence_viewer.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>

namespace kelvora {

namespace {

constexpr int kHeight = 48;
constexpr int kPadding = 16;
constexpr int kIconSide = 24;
constexpr int kGap = 16;

} // namespace

EvidenceSummaryTile::EvidenceSummaryTile(EvidenceViewing viewing, std::string taskKey,
                                         std::vector<EvidenceItem> items, QWidget *parent)
    : QAbstractButton(parent)
    , _viewing(std::move(viewing))
    , _taskKey(std::move(taskKey))
    , _items(std::move(items))
{
    setObjectName(QStringLiteral("evidenceSummary-") + QString::fromStdString(_taskKey));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _retext();
    // The viewer takes its arguments by value, so the tile keeps its items and can be clicked
    // again.
    connect(this, &QAbstractButton::clicked, this,
            [this] { openEvidenceViewer(this, _viewing, _items, 0); });
}

void EvidenceSummaryTile::_retext()
{
    setText(evidenceSummaryText(AppLocalizations::of(this), _taskKey, _items));
    setAccessibleName(text());
}

void EvidenceSummaryTile::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        _retext();
}

QSize EvidenceSummaryTile::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Reserves the icon and gap on both sides, matching textBox in paintEvent: 32 + 80 + a
    // 200-pixel label asks for 312, and there 312 - 112 leaves the same 200.
    return { 2 * kPadding + 2 * (kIconSide + kGap) + textWidth, kHeight };
}

void EvidenceSummaryTile::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    // A press wins over hovering: a 12% tint while down, 8% under the mouse.
    if (isDown() || underMouse())
        painter.fillRect(rect(), withOpacity(theme.colours.onSurface, isDown() ? 0.12 : 0.08));
    const qreal ratio = devicePixelRatioF();
    const int iconTop = (height() - kIconSide) / 2;
    painter.drawPixmap(kPadding, iconTop,
                       evidenceIcon(QStringLiteral("icons/camera.svg"), theme.colours.onSurfaceVariant, kIconSide, ratio));
    painter.drawPixmap(width() - kPadding - kIconSide, iconTop,
                       evidenceIcon(QStringLiteral("icons/chevron_right.svg"), theme.colours.onSurfaceVariant,
                                    kIconSide, ratio));
    const QRect textBox(kPadding + kIconSide + kGap, 0, width() - 2 * (kPadding + kIconSide + kGap), height());
    painter.setPen(theme.colours.onSurface);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    if (hasFocus()) {
        painter.setPen(QPen(theme.colours.primary, 2));
        // The 2-pixel pen straddles its line, so the inset of 1 keeps the whole ring inside the
        // tile.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

std::vector<EvidenceSummaryTile *> evidenceSummaryTiles(const EvidenceViewing &viewing, const std::string &book,
                                                        const EvidenceRows &rows,
                                                        const std::vector<StoredEntry> &entries,
                                                        const PackageView &package,
                                                        const std::vector<std::string> &taskKeys,
                                                        bool videosOnMobileData)
{
    // The tiles are made without a parent: the caller owns them until a layout or a parent widget
    // takes them.
    std::vector<EvidenceSummaryTile *> tiles;
    for (const std::string &taskKey : taskKeys) {
        TaskEvidence evidence = TaskEvidence::of(book, rows, entries, package, taskKey, videosOnMobileData);
        if (!evidence.items.empty())
            tiles.push_back(new EvidenceSummaryTile(viewing, taskKey, std::move(evidence.items)));
    }
    return tiles;
}

} // namespace kelvora
