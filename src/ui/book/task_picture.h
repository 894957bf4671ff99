#pragma once

// One picture of a task's material, read from the content store by its kind, id and digest.
// Until its bytes are stored it shows "Picture not downloaded yet" and tries again whenever the
// application state changes, so that a sync that fetches it makes it appear. The bytes come
// from the server: a picture that does not decode, or whose header claims an enormous size,
// shows nothing at all, caption included. It is decoded at the width it is shown at in
// physical pixels, never larger.

#include "ui/book/task_sections.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

namespace kelvora {

class AppState;
class PlainLabel;

class TaskPicture : public QWidget
{
    Q_OBJECT

public:
    TaskPicture(AppState &state, QWidget *parent = nullptr);

    // Another kind, id or digest drops the bytes and loads again; the caption just follows.
    void setPicture(const MaterialPicture &picture);
    const MaterialPicture &picture() const { return _picture; }

    bool hasBytes() const { return _bytes.has_value(); }
    bool showsPlaceholder() const;
    // The decoded picture; null while there is none.
    const QImage &image() const { return _image; }
    PlainLabel *caption() const { return _caption; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _load();
    void _decode();
    void _follow();

    AppState &_state;
    MaterialPicture _picture;
    std::optional<QByteArray> _bytes;
    // The bytes are no picture that may be shown.
    bool _undecodable = false;
    QImage _image;
    int _decodedWidth = 0;
    bool _natural = false;
    QWidget *_area;
    PlainLabel *_placeholder;
    PlainLabel *_caption;
};

} // namespace kelvora
