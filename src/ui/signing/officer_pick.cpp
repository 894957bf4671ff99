/*
 * Draws the officer step: a column with a heading, an optional refusal and notice, one tile per
 * officer and the registration button. showOfficers stores the choices and locks and then
 * reconciles the tiles by key, so a click carries only a key. tapped resolves that key against the
 * stored values and calls the matching action. Each tile measures and paints its own wrapped text,
 * and those two calculations have to agree.
 */
#include "ui/signing/officer_pick.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/signing/signing_icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kHeading { QStringLiteral("Vali allkirjastav ohvitser"), QStringLiteral("Choose the officer who signs") };
const TextPair kNoServerOfficers {
    QStringLiteral("Selle reisi ohvitsere ei ole veel süsteemis – registreeri end selles seadmes"),
    QStringLiteral("This voyage's officers are not in the system yet – register on this device")
};
const TextPair kRegister { QStringLiteral("Mind ei ole nimekirjas"), QStringLiteral("I'm not on the list") };

constexpr int kPadding = 12;
constexpr int kIcon = 24;
constexpr int kGap = 12;
constexpr int kRadius = 12;
constexpr int kLineGap = 2;

// Shared by measuring and painting, so that text wraps at the same places in both.
const int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

} // namespace

OfficerTileButton::OfficerTileButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// An equal tile returns early and costs no new layout or repaint. The accessible name joins
// everything the tile shows, for example the name, then ", registered on this device", because the
// lines are painted and not separate labels. updateGeometry is needed as a changed number of lines
// changes the height.
void OfficerTileButton::setTile(const OfficerTile &tile)
{
    if (tile == _tile)
        return;
    _tile = tile;
    setObjectName(tile.controlKey);
    setText(tile.name);
    setAccessibleName(tile.lines.isEmpty() ? tile.name : tile.name + QStringLiteral(", ") + tile.lines.join(u", "));
    setEnabled(tile.enabled);
    updateGeometry();
    update();
}

QFont OfficerTileButton::nameFont() const
{
    return themeOf(this).titleSmall.font(font());
}

QFont OfficerTileButton::lineFont() const
{
    return themeOf(this).bodySmall.font(font());
}

// What remains beside the icon: a width of 320 leaves 320 - 24 - 24 - 12 = 260. The floor of 1
// keeps the wrapping rectangle valid on very narrow tiles.
int OfficerTileButton::textWidth(int width) const
{
    return std::max(1, width - 2 * kPadding - kIcon - kGap);
}

// Mirrors the steps of paintEvent, so a change to fonts, gaps or flags belongs in both. The huge
// rectangle height leaves wrapping to depend on the width alone. A name 20 high with two lines of
// 16 gives 20 + 2 * (2 + 16) = 56, plus 24 of padding = 80; a name alone is raised to the icon's
// 24 and gives 48.
int OfficerTileButton::heightForWidth(int width) const
{
    const int available = textWidth(width);
    int height = QFontMetrics(nameFont()).boundingRect(QRect(0, 0, available, 100000), kTextFlags, _tile.name).height();
    const QFontMetrics lines(lineFont());
    for (const QString &line : _tile.lines)
        height += kLineGap + lines.boundingRect(QRect(0, 0, available, 100000), kTextFlags, line).height();
    return std::max(height, kIcon) + 2 * kPadding;
}

QSize OfficerTileButton::sizeHint() const
{
    return { 320, heightForWidth(320) };
}

QSize OfficerTileButton::minimumSizeHint() const
{
    return { 2 * kPadding + kIcon + kGap + 40, heightForWidth(120) };
}

void OfficerTileButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    const ThemeColours &c = theme.colours;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ground = c.surfaceContainer;
    if (isEnabled() && (isDown() || underMouse()))
        ground = c.secondaryContainer;
    painter.setPen(QPen(hasFocus() ? c.primary : c.outlineVariant, hasFocus() ? 2.0 : 1.0));
    painter.setBrush(ground);
    // Together with the first adjustment the outline is inset by 1, so the 2 wide focus pen,
    // centred on it, stays within the widget instead of being clipped.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const QColor text = isEnabled() ? c.onSurface : withOpacity(c.onSurface, 0.6);
    const QColor muted = isEnabled() ? c.onSurfaceVariant : withOpacity(c.onSurfaceVariant, 0.8);
    painter.drawPixmap(kPadding, kPadding,
                       signingIcon(isEnabled() ? SigningIcon::person : SigningIcon::personOff, kIcon,
                                   isEnabled() ? c.primary : muted, devicePixelRatioF()));
    const int left = kPadding + kIcon + kGap;
    const int available = textWidth(width());
    int top = kPadding;
    painter.setPen(text);
    painter.setFont(nameFont());
    QRect drawn;
    // drawText reports the area it used in drawn, and that height, not a fixed line height, moves
    // top on, so wrapped text pushes the following lines down.
    painter.drawText(QRect(left, top, available, height()), kTextFlags, _tile.name, &drawn);
    top += drawn.height();
    painter.setPen(muted);
    painter.setFont(lineFont());
    for (const QString &line : _tile.lines) {
        top += kLineGap;
        painter.drawText(QRect(left, top, available, height()), kTextFlags, line, &drawn);
        top += drawn.height();
    }
}

// Keeps a reference to l10n, which must outlive this widget, since tiles are worded again on each
// showOfficers. The refusal and the notice start hidden, and no tiles exist until that call.
OfficerPick::OfficerPick(const AppLocalizations &l10n, Actions actions, QWidget *parent)
    : QWidget(parent)
    , _l10n(l10n)
    , _actions(std::move(actions))
    , _refusal(new ErrorText(QString(), this))
    , _noServerOfficers(new PlainLabel(kNoServerOfficers.in(l10n), this))
    , _tiles(new KeyedList(this))
    , _register(new QPushButton(kRegister.in(l10n), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *heading = new PlainLabel(kHeading.in(l10n), this);
    heading->setObjectName(QStringLiteral("officerHeading"));
    heading->setFont(themeOf(this).titleMedium.font(heading->font()));
    _refusal->setObjectName(QStringLiteral("officerRefusal"));
    _refusal->hide();
    _noServerOfficers->setObjectName(QStringLiteral("noServerOfficers"));
    _noServerOfficers->hide();
    _tiles->setSpacing(8);
    _register->setObjectName(QStringLiteral("registerOfficer"));
    // Inside a dialog, an auto-default button could be pressed by Enter from elsewhere and start a
    // registration nobody asked for.
    _register->setAutoDefault(false);
    column->addWidget(heading);
    column->addWidget(_refusal);
    column->addWidget(_noServerOfficers);
    column->addWidget(_tiles);
    column->addWidget(_register);
    connect(_register, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so an action left unset is skipped; tapped does
        // the same.
        if (_actions.onRegister)
            _actions.onRegister();
    });
}

void OfficerPick::showOfficers(std::vector<OfficerChoice> choices, const OfficerLocks &locks, bool noServerOfficers,
                               const std::optional<QString> &refusal)
{
    // Both members must be set before reconcile, because the update callback below reads them
    // rather than the arguments.
    _choices = std::move(choices);
    _locks = locks;
    _refusal->showError(refusal.value_or(QString()));
    _noServerOfficers->setVisible(noServerOfficers);
    QStringList keys;
    for (const OfficerChoice &choice : _choices)
        keys << QString::fromStdString(choice.key);
    _tiles->reconcile(
        keys,
        [this](const QString &key) {
            auto *tile = new OfficerTileButton;
            // The key is captured instead of the choice, so a tile that stays across calls acts on
            // the current data and not on what it was created with.
            connect(tile, &QAbstractButton::clicked, this, [this, key] { tapped(key); });
            return tile;
        },
        [this](QWidget *widget, const QString &key) {
            // The keys were taken from _choices just above, which is why the result is used
            // without the null test that tapped makes.
            const OfficerChoice *choice = findChoice(_choices, key.toStdString());
            const auto lock = _locks.find(choice->key);
            static_cast<OfficerTileButton *>(widget)->setTile(
                tileState(*choice, lock == _locks.end() ? std::nullopt : std::optional(lock->second), _l10n));
        });
}

// Takes the first enabled tile in list order, since a disabled widget cannot receive the keyboard
// focus. With no such tile, as in an empty list or when all officers are locked, the registration
// button gets it.
QWidget *OfficerPick::firstFocus() const
{
    for (const QString &key : _tiles->keys()) {
        QWidget *tile = _tiles->widget(key);
        if (tile && tile->isEnabled())
            return tile;
    }
    return _register;
}

void OfficerPick::tapped(const QString &key)
{
    const OfficerChoice *found = findChoice(_choices, key.toStdString());
    if (!found)
        return;
    // A copy: the action may show the list anew.
    const OfficerChoice choice = *found;
    const auto lock = _locks.find(choice.key);
    // The action is worked out anew by the same function that set up the tile, so what a tap does
    // cannot drift from what the tile says. With TileTap::none neither branch runs.
    const OfficerTile tile = tileState(choice, lock == _locks.end() ? std::nullopt : std::optional(lock->second), _l10n);
    if (tile.tap == TileTap::pin && _actions.onChoose)
        _actions.onChoose(choice);
    else if (tile.tap == TileTap::setPin && _actions.onSetPin)
        _actions.onSetPin(choice);
}

} // namespace kelvora
