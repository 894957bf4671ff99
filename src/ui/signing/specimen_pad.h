#pragma once

// The specimen signature that an officer draws when registering on the device: the strokes as
// points, the pad that draws them as they come, and the PNG on white that goes into the
// registration entry as Base64 text.

#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <vector>

class QPainter;

namespace kelvora {

// Points in logical pixels from the pad's top left corner.
using SpecimenStroke = std::vector<QPointF>;
using SpecimenStrokes = std::vector<SpecimenStroke>;

// The most Base64 characters the registration entry takes for a specimen.
inline constexpr qsizetype specimenLimit = 200000;

// The height both registration pages give the pad.
inline constexpr int specimenPadHeight = 200;

// The text button under the pad that clears it.
inline const TextPair clearSpecimenLabel { QStringLiteral("Kustuta"), QStringLiteral("Clear") };

// "PNG encoding failed", or the drawing does not fit in the limit even at 8 × 8 pixels.
class SpecimenEncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SpecimenController : public QObject
{
    Q_OBJECT

public:
    explicit SpecimenController(QObject *parent = nullptr);

    const SpecimenStrokes &strokes() const { return _strokes; }
    // The pad's size at its last layout; zero until then.
    QSizeF size() const { return _size; }
    // Also with only empty strokes.
    bool isEmpty() const;
    void clear();
    // encodeSpecimen of a copy of the drawing as it is now.
    QCoro::Task<QString> toPngBase64() const;

Q_SIGNALS:
    void changed();

private:
    friend class SpecimenPad;

    void _start(QPointF point);
    void _add(QPointF point);

    SpecimenStrokes _strokes;
    QSizeF _size;
};

// Dark blue, 3 px, round caps and joins; a stroke of one point is a dot. The painter's scale
// scales the pen with the drawing.
void paintSpecimenStrokes(QPainter &painter, const SpecimenStrokes &strokes);

// The Base64 text of a PNG of the drawing on white, at the size, else at 0.75, 0.5625, ... of it
// until the text fits in `limit` characters. Runs on a pool thread. Throws
// SpecimenEncodingError.
QCoro::Task<QString> encodeSpecimen(SpecimenStrokes strokes, QSizeF size, qsizetype limit = specimenLimit);

// The box the officer draws in: as wide as its place and `height` high, white with a thin
// border. A press starts a stroke and every move while pressed adds to it; the pad holds the
// mouse until the release, so that a page scrolling around it never takes the stroke over.
class SpecimenPad : public QWidget
{
    Q_OBJECT

public:
    explicit SpecimenPad(SpecimenController *controller, int height = specimenPadHeight, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<SpecimenController> _controller;
    int _height;
    bool _drawing = false;
};

} // namespace kelvora
