/*
 * Collects mouse strokes, paints them, and turns them into Base64 PNG text that keeps to a length
 * limit. The pad hands press and move points to the controller, whose changed signal makes the pad
 * repaint from the same stroke list. One paint function serves both the screen and the exported
 * picture, so the two look alike. Encoding failures leave the worker as a string and become an
 * exception only in the coroutine that waits for it. The pad stores its size in the controller on
 * resize, and the export uses that size.
 */
#include "ui/signing/specimen_pad.h"

#include "db/worker.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

namespace kelvora {

namespace {

constexpr QRgb inkColour = 0xFF0A2A5E;
constexpr qreal inkWidth = 3.0;
// Half of inkWidth, so a dot is as thick as a line.
constexpr qreal dotRadius = 1.5;
constexpr int largestSide = 100000;
constexpr int smallestRetriedSide = 8;

int side(qreal length, qreal scale)
{
    // Clamped while still a floating-point number, since converting an out-of-range value to int
    // is undefined. A length of 0 gives 1; 200 at scale 0.5625 gives ceil(112.5) = 113.
    return int(std::clamp(std::ceil(length * scale), 1.0, qreal(largestSide)));
}

// The error message, or the text. Errors travel back as values: the pool thread wraps foreign
// exceptions.
std::variant<QString, std::string> encodeNow(const SpecimenStrokes &strokes, QSizeF size, qsizetype limit)
{
    for (qreal scale = 1.0;; scale *= 0.75) {
        const int width = side(size.width(), scale), height = side(size.height(), scale);
        QImage image(width, height, QImage::Format_RGB32);
        // A picture too large to allocate gives no bytes.
        if (image.isNull())
            return std::string("PNG encoding failed");
        {
            // The block ends the painter before the image is saved. A new QImage has uninitialised
            // pixels, so the white fill is needed, and it comes before the scaling so that it
            // covers the rounded-up size in full.
            QPainter painter(&image);
            painter.fillRect(QRect(0, 0, width, height), Qt::white);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            paintSpecimenStrokes(painter, strokes);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG") || png.isEmpty())
            return std::string("PNG encoding failed");
        // Base64 makes 4 characters of 3 bytes, so a limit of 200000 admits a PNG of 150000 bytes.
        QByteArray text = png.toBase64();
        if (text.size() <= limit)
            return QString::fromLatin1(text);
        // Checked after the limit, so the smallest picture still gets its chance. A 320 × 200
        // drawing is down to 8 × 5 pixels on the 14th try, which is its last.
        if (width <= smallestRetriedSide && height <= smallestRetriedSide)
            return "specimen does not fit in " + std::to_string(limit) + " characters";
    }
}

} // namespace

SpecimenController::SpecimenController(QObject *parent)
    : QObject(parent)
{ }

bool SpecimenController::isEmpty() const
{
    return std::all_of(_strokes.begin(), _strokes.end(), [](const SpecimenStroke &stroke) { return stroke.empty(); });
}

void SpecimenController::clear()
{
    _strokes.clear();
    Q_EMIT changed();
}

QCoro::Task<QString> SpecimenController::toPngBase64() const
{
    return encodeSpecimen(_strokes, _size);
}

void SpecimenController::_start(QPointF point)
{
    _strokes.push_back({ point });
    Q_EMIT changed();
}

void SpecimenController::_add(QPointF point)
{
    // clear() can empty the list in the middle of a stroke, and back() on an empty vector is
    // undefined. The next move then begins a new stroke.
    if (_strokes.empty())
        _strokes.emplace_back();
    _strokes.back().push_back(point);
    Q_EMIT changed();
}

void paintSpecimenStrokes(QPainter &painter, const SpecimenStrokes &strokes)
{
    const QColor ink = QColor::fromRgba(inkColour);
    painter.save();
    for (const SpecimenStroke &stroke : strokes) {
        if (stroke.empty())
            continue;
        if (stroke.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(stroke.front(), dotRadius, dotRadius);
            continue;
        }
        QPainterPath path(stroke.front());
        for (auto point = stroke.begin() + 1; point != stroke.end(); ++point)
            path.lineTo(*point);
        painter.setPen(QPen(ink, inkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this, the brush left by an earlier dot would fill the area that the path
        // encloses.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

// The strokes are taken by value, so they live in the coroutine's frame and later drawing or
// clearing does not reach them.
QCoro::Task<QString> encodeSpecimen(SpecimenStrokes strokes, QSizeF size, qsizetype limit)
{
    QCoro::Task<std::variant<QString, std::string>> work = inWorker(encodeNow, std::move(strokes), size, limit);
    std::variant<QString, std::string> encoded = co_await work;
    if (const std::string *error = std::get_if<std::string>(&encoded))
        throw SpecimenEncodingError(*error);
    co_return std::get<QString>(std::move(encoded));
}

SpecimenPad::SpecimenPad(SpecimenController *controller, int height, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _height(height)
{
    setObjectName(QStringLiteral("specimen-pad"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    // Tells Qt not to erase the background first, which obliges paintEvent to cover the whole
    // widget; its white fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (controller)
        connect(controller, &SpecimenController::changed, this, qOverload<>(&QWidget::update));
}

QSize SpecimenPad::sizeHint() const
{
    return { 320, _height };
}

void SpecimenPad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    if (_controller)
        paintSpecimenStrokes(painter, _controller->strokes());
    QColor border(Qt::black);
    border.setAlphaF(0.38f);
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its line, so the half-pixel inset puts the border on the outermost
    // pixels.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SpecimenPad::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_controller)
        _controller->_size = QSizeF(width(), _height);
}

void SpecimenPad::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !_controller)
        return;
    _drawing = true;
    // Qt lets only a visible widget grab the mouse.
    if (isVisible())
        grabMouse();
    _controller->_start(event->position());
}

void SpecimenPad::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (_drawing && _controller)
        _controller->_add(event->position());
}

void SpecimenPad::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Letting go of another button during a stroke does not end it.
    if (event->button() != Qt::LeftButton || !_drawing)
        return;
    _drawing = false;
    releaseMouse();
}

} // namespace kelvora
