#pragma once

// An evidence photo decrypted from the device's store and shown in its box: a thumbnail of a
// fixed square size, or the picture of the viewer, which fits the room it has and can be zoomed
// and panned. Until the picture is there, and when it cannot be decoded, the placeholder shows.

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

namespace kelvora {

class EvidenceStore;

class EvidenceImage : public QWidget
{
    Q_OBJECT

public:
    // With a size, a square of that many pixels, the picture decoded at twice that size; without
    // one, as large as the room it is given, decoded at the size of the screen. `fit` is
    // Qt::KeepAspectRatio (the whole picture) or Qt::KeepAspectRatioByExpanding (cropped to fill).
    // Takes the placeholder.
    EvidenceImage(EvidenceStore &store, QString evidenceUuid, std::optional<int> size, Qt::AspectRatioMode fit,
                  QWidget *placeholder, QWidget *parent = nullptr);

    QString evidenceUuid() const { return _uuid; }
    // Drops the picture and loads the other one.
    void setEvidenceUuid(const QString &uuid);
    // The application state notified: loads again while the device held no file, so a photo
    // that a sync downloads shows by itself.
    void refresh();

    bool hasPicture() const { return !_picture.isNull(); }
    const QImage &picture() const { return _picture; }
    QWidget *placeholder() const { return _placeholder; }

    // Wheel and keys zoom (1 to 5 times), a drag pans, a double click goes back to the whole picture.
    void setZoomable(bool zoomable) { _zoomable = zoomable; }
    double zoom() const { return _zoom; }
    QPointF pan() const { return _pan; }
    void zoomBy(double factor, std::optional<QPointF> around = {});
    void resetZoom();

    QSize sizeHint() const override;

Q_SIGNALS:
    // The newest load ended, with a picture or without one.
    void loadEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> _load();
    QSize _decodeTarget() const;
    QRectF _pictureRect() const;
    void _clampPan();
    void _showPicture(QImage picture);

    EvidenceStore *_store;
    QString _uuid;
    std::optional<int> _size;
    Qt::AspectRatioMode _fit;
    QPointer<QWidget> _placeholder;
    QImage _picture;
    // The file was read: a picture that cannot be decoded is not read again on every notification.
    bool _held = false;
    bool _started = false;
    int _loads = 0;
    bool _zoomable = false;
    double _zoom = 1.0;
    QPointF _pan;
    std::optional<QPointF> _dragFrom;
};

} // namespace kelvora
