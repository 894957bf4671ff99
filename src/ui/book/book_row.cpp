/*
 * Paints one row of the book list and turns presses on it into callbacks. The constructor lays out
 * fixed labels and two empty slots, and show() then fills them from a RowData, replacing the level
 * chip and the readiness badge only when their values change. The row never changes its own tick:
 * the check box and _tap() ask the owner through a callback, and the answer arrives with the next
 * show(). Level colours, hover and focus are drawn by paintEvent() beneath the child widgets.
 */
#include "ui/book/book_row.h"

#include "l10n/app_localizations.h"
#include "ui/book/book_texts.h"
#include "ui/elements.h"
#include "ui/log_watch.h"
#include "ui/ready_badge.h"
#include "ui/task_level.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kelvora::book {

QString chipText(const AppLocalizations &l10n, const std::string &status)
{
    if (status == "signed")
        return book_texts::chipSigned.in(l10n);
    if (status == "also")
        return book_texts::chipAlso.in(l10n);
    if (status == "corrected")
        return book_texts::chipCorrected.in(l10n);
    return book_texts::chipNotSigned.in(l10n);
}

QString subLine(const AppLocalizations &l10n, const TaskView &view)
{
    QStringList parts;
    // Empty parts are dropped before the join, so a view with a signer and a local state but no
    // day gives two parts and one separator.
    const auto add = [&parts](const QString &text) {
        if (!text.isEmpty())
            parts << text;
    };
    add(QString::fromStdString(view.signerName.value_or("")));
    add(QString::fromStdString(view.day.value_or("")));
    add(methodLabel(l10n, QString::fromStdString(view.signMethod.value_or(""))));
    if (view.localState)
        add(localLabel(l10n, *view.localState));
    return parts.join(QStringLiteral(" · "));
}

StatusChip::StatusChip(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setContentsMargins(8, 2, 8, 2);
    // Maximum keeps the chip from growing past its text, so the outline hugs the words and not the
    // column.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFont(themeOf(this).labelSmall.font(font()));
}

void StatusChip::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(themeOf(this).colours.outline, 1));
    // The one pixel pen is centred on its path, so half a pixel of inset keeps the stroke inside
    // the widget. A chip 20 high gives a box 19 high and a radius of 9.5, which makes the ends
    // half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // QLabel opens its own painter on this widget, and two may not be active on it at once.
    painter.end();
    QLabel::paintEvent(event);
}

BookRow::BookRow(QWidget *parent)
    : QAbstractButton(parent)
    , _check(new QCheckBox(this))
    , _label(new PlainLabel(this))
    , _title(new PlainLabel(this))
    , _sub(new PlainLabel(this))
    , _chip(new StatusChip(this))
    , _levelSlot(new QWidget(this))
    , _readySlot(new QWidget(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(_check, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(_label);
    head->addWidget(_levelSlot);
    head->addStretch();
    texts->addLayout(head);
    texts->addWidget(_title);
    texts->addWidget(_sub);
    texts->addWidget(_readySlot);
    texts->addWidget(_chip, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    new QHBoxLayout(_levelSlot);
    new QHBoxLayout(_readySlot);
    _levelSlot->layout()->setContentsMargins(0, 0, 0, 0);
    _readySlot->layout()->setContentsMargins(0, 0, 0, 0);
    _label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    QFont bold = _label->font();
    bold.setWeight(QFont::DemiBold);
    _label->setFont(bold);
    QFont small = themeOf(this).bodySmall.font(_sub->font());
    _sub->setFont(small);
    // Presses on these labels must reach the row, which is the button; the check box is left out
    // so that it takes its own.
    for (QWidget *child : { static_cast<QWidget *>(_label), static_cast<QWidget *>(_title),
                            static_cast<QWidget *>(_sub), static_cast<QWidget *>(_chip) })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt has already flipped the box when clicked arrives. It is put back to the owner's state
    // first, so a refused tick leaves no trace; setChecked() does not emit clicked, so this does
    // not loop.
    connect(_check, &QCheckBox::clicked, this, [this](bool checked) {
        _check->setChecked(_data.ticked);
        if (_ticked)
            _ticked(checked);
    });
    connect(this, &QAbstractButton::clicked, this, [this] { _tap(); });
}

// Hides QWidget::show(), so code holding a BookRow shows the widget with setVisible(). Until the
// first call the callbacks are empty and a tap does nothing.
void BookRow::show(const RowData &data, bool selectionMode, Ticked ticked, Locked locked, Open open)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    // Both comparisons need the old _data and must stay above its assignment. Without a chip the
    // level is looked up every time, which also covers the first call.
    const bool levelChanged = !_level || _data.level != data.level;
    const bool readyChanged = (_ready == nullptr) != !data.ready || (_ready && data.ready && _ready->ready() != *data.ready);
    _data = data;
    _selectionMode = selectionMode;
    _ticked = std::move(ticked);
    _locked = std::move(locked);
    _open = std::move(open);

    _check->setObjectName(data.key);
    _check->setVisible(selectionMode);
    _check->setChecked(data.ticked);
    _check->setEnabled(data.selectable);
    _check->setAccessibleName(data.title.isEmpty() ? data.label : data.label + u' ' + data.title);
    _label->setText(data.label);
    if (levelChanged) {
        // Deleting the widget also takes it out of the slot's layout.
        delete _level;
        _level = nullptr;
        const QString level = QString::fromStdString(data.level.value_or(""));
        // A level without a label gets no chip, and its slot is hidden below so that it takes no
        // room.
        if (TaskLevel::label(l10n, level)) {
            _level = new LevelChip(level, _levelSlot);
            _level->setObjectName(QStringLiteral("level-") + data.label);
            static_cast<QHBoxLayout *>(_levelSlot->layout())->addWidget(_level, 0, Qt::AlignLeft);
        }
    }
    _levelSlot->setVisible(_level != nullptr);
    _title->setText(data.title);
    _title->setVisible(!data.title.isEmpty());
    const QString sub = subLine(l10n, data.view);
    _sub->setText(sub);
    _sub->setVisible(!sub.isEmpty());
    if (readyChanged) {
        delete _ready;
        _ready = nullptr;
        if (data.ready) {
            _ready = new ReadyBadge(*data.ready, _readySlot);
            _ready->setObjectName(QStringLiteral("ready-") + data.label);
            static_cast<QHBoxLayout *>(_readySlot->layout())->addWidget(_ready, 0, Qt::AlignLeft);
        }
    }
    _readySlot->setVisible(_ready != nullptr);
    _chip->setText(chipText(l10n, data.view.status));
    setAccessibleName(QStringList { data.label, data.title, _chip->text() }.join(QStringLiteral(", ")));
    // The level's ground and edge come from paintEvent(), not from a child, so a new level needs a
    // repaint of the row itself.
    update();
}

// In selection mode a tap asks for the opposite of the shown tick, or reports the lock if the row
// cannot be selected. Outside it, only rows with opens set react.
void BookRow::_tap()
{
    if (_selectionMode) {
        if (!_data.selectable) {
            if (_locked)
                _locked();
        } else if (_ticked) {
            _ticked(!_data.ticked);
        }
    } else if (_data.opens && _open) {
        _open();
    }
}

int BookRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize BookRow::sizeHint() const { return layout()->totalSizeHint(); }

// Later layers cover earlier ones: the level's ground, its edge strip, the hover tint, then the
// focus frame.
void BookRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Theme &theme = themeOf(this);
    const QString level = QString::fromStdString(_data.level.value_or(""));
    if (const std::optional<QColor> ground = TaskLevel::background(theme, level))
        painter.fillRect(rect(), *ground);
    if (const std::optional<QColor> edge = TaskLevel::edge(theme, level))
        painter.fillRect(QRect(0, 0, level == QLatin1String("second_compulsory") ? 2 : 4, height()), *edge);
    if (underMouse())
        painter.fillRect(rect(), withOpacity(theme.colours.onSurface, 0.05));
    if (hasFocus()) {
        painter.setPen(QPen(theme.colours.primary, 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace kelvora::book
