/*
 * Reads an evidence file from the store, decodes it in a worker and paints it scaled into the
 * widget's box. The first show starts the loading, so a widget that is never shown reads nothing;
 * after that setEvidenceUuid and refresh may start further loads. Each load takes a number from
 * _loads, and one that resumes with an outdated number ends without touching the widget. Zoom and
 * pan leave the decoded image alone: _pictureRect turns them into the rectangle to draw, and
 * _clampPan limits how far it moves.
 */
#include "ui/evidence/evidence_image.h"

#include "evidence/evidence_store.h"
#include "db/worker.h"
#include "ui/evidence/evidence_picture.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

constexpr double kMaxZoom = 5.0;
// A viewer picture is decoded at most this many pixels on its longer side.
constexpr int kMaxViewerSide = 4096;

} // namespace

EvidenceImage::EvidenceImage(EvidenceStore &store, QString evidenceUuid, std::optional<int> size,
                             Qt::AspectRatioMode fit, QWidget *placeholder, QWidget *parent)
    : QWidget(parent)
    , _store(&store)
    , _uuid(std::move(evidenceUuid))
    , _size(size)
    , _fit(fit)
    , _placeholder(placeholder)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (_placeholder)
        layout->addWidget(_placeholder, 0, Qt::AlignCenter);
    if (_size)
        setFixedSize(*_size, *_size);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Raising _loads makes a running load of the old id stale, and clearing the picture keeps the old
// photo from showing under the new id. Clearing _held lets refresh try again if the new file is
// not there yet.
void EvidenceImage::setEvidenceUuid(const QString &uuid)
{
    if (uuid == _uuid)
        return;
    _uuid = uuid;
    _held = false;
    ++_loads;
    _showPicture({});
    if (_started)
        _load();
}

// A refresh during a running load starts over, since _held turns true only after decoding has
// finished.
void EvidenceImage::refresh()
{
    if (_started && !_held)
        _load();
}

void EvidenceImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    _load();
}

QSize EvidenceImage::sizeHint() const
{
    if (_size)
        return { *_size, *_size };
    if (hasPicture())
        return _picture.size() / std::max(1.0, _picture.devicePixelRatio());
    return _placeholder ? _placeholder->sizeHint() : QSize();
}

// A 56 pixel thumbnail is decoded for 112 x 112, which stays sharp on dense screens. For the
// viewer each side is capped separately: a screen of 5120 x 2880 physical pixels gives 4096 x
// 2880.
QSize EvidenceImage::_decodeTarget() const
{
    if (_size)
        return { 2 * *_size, 2 * *_size };
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QSize room = shown ? shown->size() * shown->devicePixelRatio() : QSize(kMaxViewerSide, kMaxViewerSide);
    return room.boundedTo(QSize(kMaxViewerSide, kMaxViewerSide));
}

QCoro::Task<void> EvidenceImage::_load()
{
    // Everything the reading and decoding need is copied before the first suspension, because the
    // widget may get another id or be destroyed meanwhile. The QPointer tells afterwards whether
    // it still exists, so test it before any member after each co_await.
    const int load = ++_loads;
    const std::string uuid = _uuid.toStdString();
    const QSize target = _decodeTarget();
    const Qt::AspectRatioMode fit = _fit;
    EvidenceStore *store = _store;
    const QPointer<EvidenceImage> self(this);
    try {
        std::optional<QByteArray> bytes;
        if (EvidenceStore::usable(uuid)) {
            auto reading = store->read(uuid);
            bytes = co_await std::move(reading);
        }
        if (!self || self->_loads != load)
            co_return;
        // Without bytes _held stays false, so the next refresh reads again.
        if (bytes) {
            auto decoding = inWorker(&decodeEvidencePicture, std::move(*bytes), target, fit);
            QImage picture = co_await std::move(decoding);
            if (!self || self->_loads != load)
                co_return;
            _held = true;
            _showPicture(std::move(picture));
        }
    } catch (...) {
        // A damaged file or none: the placeholder stays.
    }
    // The catch block can also be reached after the widget is gone or a newer load has begun,
    // hence the same test again; a superseded load emits nothing.
    if (self && self->_loads == load)
        Q_EMIT self->loadEnded();
}

// A null picture brings the placeholder back. The geometry is updated because sizeHint depends on
// the picture.
void EvidenceImage::_showPicture(QImage picture)
{
    _picture = std::move(picture);
    _zoom = 1.0;
    _pan = {};
    if (_placeholder)
        _placeholder->setVisible(_picture.isNull());
    updateGeometry();
    update();
}

// Scales the picture to the box, then by the zoom, and centres it on the box centre plus the pan.
// A 400 x 300 picture in a 200 x 200 box, kept whole, becomes 200 x 150; at zoom 2 it is 400 x 300
// with its corner at (-100, -50).
QRectF EvidenceImage::_pictureRect() const
{
    const QSizeF whole = QSizeF(_picture.size()).scaled(QSizeF(size()), _fit == Qt::KeepAspectRatioByExpanding
                                                                             ? Qt::KeepAspectRatioByExpanding
                                                                             : Qt::KeepAspectRatio);
    const QSizeF shown = whole * _zoom;
    const QPointF centre = QRectF(rect()).center() + _pan;
    return { centre - QPointF(shown.width() / 2, shown.height() / 2), shown };
}

void EvidenceImage::paintEvent(QPaintEvent *)
{
    if (_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(_pictureRect(), _picture);
}

void EvidenceImage::zoomBy(double factor, std::optional<QPointF> around)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!_zoomable || _picture.isNull() || !(factor > 0))
        return;
    const double zoom = std::clamp(_zoom * factor, 1.0, kMaxZoom);
    // The point under the cursor stays where it is.
    const QPointF centre = QRectF(rect()).center();
    const QPointF anchor = around.value_or(centre);
    // The ratio is taken after clamping, so at the largest zoom it is 1 and the pan stays put. In
    // a box 200 wide, doubling around x = 150 gives a pan of 50 - 50 * 2 = -50: the point 50 right
    // of the centre is now 100 right of a centre at 50, again at 150.
    const double applied = zoom / _zoom;
    _pan = anchor - centre - (anchor - centre - _pan) * applied;
    _zoom = zoom;
    _clampPan();
    update();
}

void EvidenceImage::resetZoom()
{
    _zoom = 1.0;
    _pan = {};
    update();
}

// The pan may reach half of what overhangs the box: 400 x 300 in 200 x 200 allows 100 sideways and
// 50 up or down. An axis without overhang gets 0 and stays centred.
void EvidenceImage::_clampPan()
{
    const QSizeF whole = _pictureRect().size();
    const double x = std::max(0.0, (whole.width() - width()) / 2);
    const double y = std::max(0.0, (whole.height() - height()) / 2);
    _pan = { std::clamp(_pan.x(), -x, x), std::clamp(_pan.y(), -y, y) };
}

void EvidenceImage::wheelEvent(QWheelEvent *event)
{
    if (!_zoomable || _picture.isNull())
        return QWidget::wheelEvent(event);
    // One usual wheel notch is 120, so it zooms by 1.25 forwards and 0.8 backwards; two half steps
    // multiply to the same factor as one whole.
    zoomBy(std::pow(1.25, event->angleDelta().y() / 120.0), event->position());
    event->accept();
}

void EvidenceImage::mousePressEvent(QMouseEvent *event)
{
    if (!_zoomable || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _dragFrom = event->position();
    event->accept();
}

void EvidenceImage::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragFrom)
        return QWidget::mouseMoveEvent(event);
    // Adds only the step since the last event. Movement beyond the limit is dropped, so turning
    // back at an edge moves the picture at once.
    _pan += event->position() - *_dragFrom;
    _dragFrom = event->position();
    _clampPan();
    update();
    event->accept();
}

void EvidenceImage::mouseReleaseEvent(QMouseEvent *event)
{
    _dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so it starts
// no drag while zooming is on.
void EvidenceImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!_zoomable)
        return QWidget::mouseDoubleClickEvent(event);
    resetZoom();
    event->accept();
}

void EvidenceImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The limits depend on the box, so a pan valid before may be too far now; the zoom is kept.
    _clampPan();
}

} // namespace kelvora
