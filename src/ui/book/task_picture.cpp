/*
 * Loads the bytes of one stored picture, decodes them for the width on screen and switches between
 * picture, placeholder and nothing. setPicture or a change of the application state leads to
 * _load, which keeps the bytes and calls _decode; showing and resizing the widget call _decode
 * too, because it needs a visible widget with a width. _follow then derives the visibility of the
 * three children from _bytes, _image and _undecodable, so it has to run after any of those change.
 * PictureArea paints its owner's image through a reference and holds no copy.
 */
#include "ui/book/task_picture.h"

#include "store/content_store.h"
#include "app/app_state.h"
#include "ui/book/task_texts.h"
#include "ui/elements.h"
#include "ui/evidence/evidence_picture.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kelvora {

namespace {

constexpr int kPlaceholderHeight = 120;
// A strip far taller than wide is decoded no taller than this many widths.
constexpr int kTallest = 4;

// Draws the decoded picture at the width it was decoded for, or narrower when the column is.
class PictureArea : public QWidget
{
public:
    // The image is the owner's member, so a new decode is seen at the next paint without being
    // handed over.
    explicit PictureArea(const QImage &image, QWidget *parent)
        : QWidget(parent)
        , _image(image)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QSizeF shown = shownSize(width);
        return int(std::ceil(shown.height()));
    }
    // Width 0 keeps a wide picture from widening its column; 360 serves for the height while the
    // widget has no width.
    QSize sizeHint() const override { return { 0, heightForWidth(width() > 0 ? width() : 360) }; }
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), shownSize(width())), _image);
    }

private:
    // Logical size to draw at, never enlarged. An 800 by 600 image at pixel ratio 2 is naturally
    // 400 wide: a column of 300 shows it at 300 by 225, a column of 500 at 400 by 300. Without an
    // image the size is invalid, with height -1.
    QSizeF shownSize(int width) const
    {
        if (_image.isNull() || _image.width() <= 0)
            return {};
        const qreal ratio = devicePixelRatioF();
        const qreal natural = _image.width() / ratio;
        const qreal shownWidth = std::min<qreal>(width, natural);
        return { shownWidth, shownWidth * _image.height() / _image.width() };
    }

    const QImage &_image;
};

} // namespace

TaskPicture::TaskPicture(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _area(new PictureArea(_image, this))
    , _placeholder(new PlainLabel(this))
    , _caption(new PlainLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _placeholder->setObjectName(QStringLiteral("picturePlaceholder"));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setMinimumHeight(kPlaceholderHeight);
    _placeholder->setAutoFillBackground(true);
    _placeholder->setContentsMargins(16, 16, 16, 16);
    column->addWidget(_area);
    column->addWidget(_placeholder);
    column->addWidget(_caption);
    // Once bytes are held, further changes of the state cost no read of the store.
    connect(&_state, &AppState::changed, this, [this] {
        if (!_bytes)
            _load();
    });
    _follow();
}

void TaskPicture::setPicture(const MaterialPicture &picture)
{
    // The caption is left out, as a new one needs no new bytes. Setting the same picture again
    // still loads while no bytes are held.
    const bool same = picture.kind == _picture.kind && picture.id == _picture.id && picture.sha256 == _picture.sha256;
    _picture = picture;
    if (!same || !_bytes) {
        _bytes.reset();
        _image = {};
        _undecodable = false;
        _decodedWidth = 0;
        _natural = false;
        _load();
    }
    _follow();
}

bool TaskPicture::showsPlaceholder() const
{
    // isHidden() reads the widget's own flag, so the answer holds even while the parent is not on
    // screen.
    return !_placeholder->isHidden();
}

void TaskPicture::_load()
{
    try {
        ContentStore store(*_state.services().db);
        std::optional<QByteArray> bytes
            = store.picture(_picture.kind.toStdString(), _picture.id, _picture.sha256.toStdString());
        if (!bytes)
            return;
        _bytes = std::move(bytes);
        _decodedWidth = 0;
        _natural = false;
        _decode();
        _follow();
    } catch (...) {
        // Not readable now; the next change of the state tries again.
    }
}

void TaskPicture::_decode()
{
    // Only once the picture knows the width it shows at.
    if (!_bytes || _undecodable || !isVisible() || width() <= 0)
        return;
    // Rounded up to whole device pixels: 333 wide at ratio 1.5 is 499.5, so 500, and the box to
    // decode into is 500 by 2000.
    const int physical = int(std::ceil(width() * devicePixelRatioF()));
    if (!_image.isNull() && (physical == _decodedWidth || (_natural && physical >= _image.width())))
        return;
    _image = decodeEvidencePicture(*_bytes, QSize(physical, physical * kTallest), Qt::KeepAspectRatio);
    if (_image.isNull()) {
        // The bytes stay held, so changes of the state do not load and decode them again; only
        // another kind, id or digest clears the flag.
        _undecodable = true;
        return;
    }
    _decodedWidth = physical;
    // Smaller than asked: the file's own size, which no wider column changes.
    _natural = _image.width() < physical;
    _area->updateGeometry();
    _area->update();
}

void TaskPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _decode();
    _follow();
}

void TaskPicture::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _decode();
    _follow();
}

void TaskPicture::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        _follow();
}

void TaskPicture::_follow()
{
    const Theme &theme = themeOf(this);
    QPalette ground = _placeholder->palette();
    ground.setColor(QPalette::Window, theme.colours.surfaceContainer);
    ground.setColor(QPalette::WindowText, theme.colours.onSurfaceVariant);
    _placeholder->setPalette(ground);
    _placeholder->setText(task_texts::pictureMissing.in(this));
    _caption->setFont(theme.bodySmall.font(font()));
    _caption->setText(_picture.caption);

    // Undecodable bytes hide all three children. Bytes held but not decoded yet show neither area
    // nor placeholder, only the caption.
    const bool nothing = _undecodable;
    _area->setVisible(!nothing && !_image.isNull());
    _placeholder->setVisible(!nothing && !_bytes);
    _caption->setVisible(!nothing && !_picture.caption.isEmpty());
}

} // namespace kelvora
