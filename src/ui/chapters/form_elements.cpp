/*
 * Small widgets that turn the texts their callers pass in into themed, accessible elements. The
 * status pill paints itself, so its size, accessible name and pixels all derive from one stored
 * status and are brought up to date together. The note list and the label-and-value line leave
 * drawing to plain labels held in layouts. The two kinds of title differ in how they meet a narrow
 * page: one wraps, the other cuts its text and keeps the whole of it aside.
 */
#include "ui/chapters/form_elements.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/form_texts.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

constexpr int kChipPaddingX = 8;
constexpr int kChipPaddingY = 2;
constexpr int kNoteGap = 4;
constexpr int kTitleAbove = 16;
constexpr int kTitleBelow = 8;

class HeadingAccessible : public QAccessibleWidget
{
public:
    explicit HeadingAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Heading)
    { }
};

// Returning null passes the object on to the other accessibility factories, so widgets that are
// not a SectionTitle keep their usual interface.
QAccessibleInterface *sectionTitleFactory(const QString &, QObject *object)
{
    if (auto *title = qobject_cast<SectionTitle *>(object))
        return new HeadingAccessible(title);
    return nullptr;
}

PlainLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::BrightText);
    return label;
}

} // namespace

StatusChip::StatusChip(const QString &status, QWidget *parent)
    : QWidget(parent)
    , _status(status)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleDescription(QStringLiteral("status"));
    follow();
}

void StatusChip::setStatus(const QString &status)
{
    if (status == _status)
        return;
    _status = status;
    follow();
}

QString StatusChip::text() const
{
    return statusChipText(AppLocalizations::of(this), _status);
}

QSize StatusChip::sizeHint() const
{
    // The extra 2 leaves one pixel on each side for the outline: a text 40 wide and 12 high gives
    // 40 + 16 + 2 = 58 by 12 + 4 + 2 = 18.
    const QFontMetrics metrics(themeOf(this).labelSmall.font(font()));
    return { metrics.horizontalAdvance(text()) + 2 * kChipPaddingX + 2, metrics.height() + 2 * kChipPaddingY + 2 };
}

void StatusChip::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline inside the widget and on whole pixels; a
    // widget 18 high gets a pill 17 high with radius 8.5, hence fully round ends.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    painter.setPen(QPen(theme.colours.outlineVariant, 1));
    painter.setBrush(theme.colours.secondaryContainer);
    painter.drawRoundedRect(pill, radius, radius);
    painter.setFont(theme.labelSmall.font(font()));
    painter.setPen(theme.colours.onSecondaryContainer);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void StatusChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::PaletteChange)
        follow();
}

// Needed after anything that alters the text or its measure: without updateGeometry the layout
// would keep the size hint of the old text.
void StatusChip::follow()
{
    setAccessibleName(text());
    updateGeometry();
    update();
}

StateNotes::StateNotes(const QStringList &notes, QWidget *parent)
    : QWidget(parent)
    , _lines(new QVBoxLayout(this))
{
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(kNoteGap);
    setNotes(notes);
}

void StateNotes::setNotes(const QStringList &notes)
{
    // Surplus lines go from the end, so the labels that stay keep their index: from 3 notes to 1,
    // indexes 2 and 1 are removed. takeAt hands over only the layout item, so the label is deleted
    // separately and first.
    while (_lines->count() > notes.size()) {
        QLayoutItem *item = _lines->takeAt(_lines->count() - 1);
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (i < _lines->count())
            static_cast<PlainLabel *>(_lines->itemAt(int(i))->widget())->setText(notes[i]);
        else
            _lines->addWidget(noteLabel(notes[i], this));
    }
    setVisible(!notes.isEmpty());
}

QStringList StateNotes::notes() const
{
    QStringList notes;
    for (int i = 0; i < _lines->count(); ++i)
        notes << static_cast<PlainLabel *>(_lines->itemAt(i)->widget())->text();
    return notes;
}

FieldLine::FieldLine(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
    , _label(new PlainLabel(this))
    , _value(new PlainLabel(this))
{
    const Theme &theme = themeOf(this);
    _label->setFont(theme.titleSmall.font(font()));
    _value->setFont(theme.bodyMedium.font(font()));
    _label->setWordWrap(true);
    _value->setWordWrap(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_label, 0, Qt::AlignTop);
    row->addWidget(_value, 1, Qt::AlignTop);
    setLine(label, value);
}

void FieldLine::setLine(const QString &label, const QString &value)
{
    _label->setText(label + QStringLiteral(": "));
    _value->setText(value);
    setAccessibleName(label + QStringLiteral(": ") + value);
}

SectionTitle::SectionTitle(const QString &text, QWidget *parent)
    : PlainLabel(parent)
{
    // The static initialiser installs the factory once per process, when the first heading is
    // built.
    static const bool factoryInstalled = (QAccessible::installFactory(sectionTitleFactory), true);
    Q_UNUSED(factoryInstalled);
    setWordWrap(true);
    setFont(themeOf(this).titleMedium.font(font()));
    setContentsMargins(0, kTitleAbove, 0, kTitleBelow);
    setHeading(text);
}

void SectionTitle::setHeading(const QString &text)
{
    setText(text);
    setAccessibleName(text);
}

ElidedTitle::ElidedTitle(const QString &text, QWidget *parent)
    : PlainLabel(parent)
    , _text(text)
{
    setFont(themeOf(this).titleLarge.font(font()));
    setContentsMargins(24, 16, 24, 0);
    setWordWrap(false);
    setMinimumWidth(1);
    // Ignoring the text's own width lets the layout make the title narrower than its text;
    // otherwise a long title would hold the page wide instead of being cut.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(text);
    setText(text);
}

void ElidedTitle::resizeEvent(QResizeEvent *event)
{
    PlainLabel::resizeEvent(event);
    // Cuts from the stored whole text, not from what is shown, so that widening the page brings
    // the lost words back.
    setText(fontMetrics().elidedText(_text, Qt::ElideRight, contentsRect().width()));
}

} // namespace kelvora
