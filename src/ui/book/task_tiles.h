#pragma once

// The small elements of the task screen: the task-type chip, its drawn icons, the pass line, the
// tile of a video or a link, the tile of a test attempt and the column of one material.

#include "ui/book/task_sections.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace kelvora {

class AppState;
class KeyedList;
class OptionMarkIcon;
class PlainLabel;

enum class TaskIconKind { info, video, link, openExternal };

// A 20 px icon in the colour of the text around it.
class TaskIcon : public QWidget
{
    Q_OBJECT

public:
    explicit TaskIcon(TaskIconKind kind, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 20, 20 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskIconKind _kind;
};

// The task's type in a compact pill.
class TaskTypeChip : public QWidget
{
    Q_OBJECT

public:
    explicit TaskTypeChip(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};

// A filled check circle and "Passed", or an empty circle and "Not passed yet".
class PassLine : public QWidget
{
    Q_OBJECT

public:
    explicit PassLine(QWidget *parent = nullptr);

    void setPass(const PassText &pass);
    PlainLabel *label() const { return _label; }
    bool passed() const { return _passed; }

private:
    bool _passed = false;
    OptionMarkIcon *_yes;
    OptionMarkIcon *_no;
    PlainLabel *_label;
};

// A video or a link: its icon, the title and the lines under it, and the open-externally icon.
// A click opens the address through the services' link opener, which says itself when it
// cannot.
class MaterialLinkTile : public QAbstractButton
{
    Q_OBJECT

public:
    MaterialLinkTile(AppState &state, bool video, QWidget *parent = nullptr);

    void setTile(const MaterialTile &tile);
    const MaterialTile &tile() const { return _tile; }
    PlainLabel *title() const { return _title; }
    PlainLabel *subtitle() const { return _subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _open();

    AppState &_state;
    MaterialTile _tile;
    PlainLabel *_title;
    PlainLabel *_subtitle;
};

// One attempt of "Tests on this device".
class AttemptTile : public QWidget
{
    Q_OBJECT

public:
    explicit AttemptTile(QWidget *parent = nullptr);

    void setAttempt(const AttemptText &attempt);
    PlainLabel *title() const { return _title; }
    PlainLabel *subtitle() const { return _subtitle; }

private:
    PlainLabel *_title;
    PlainLabel *_subtitle;
};

// The material of "shared" or "ship" in a column: the text through MarkupView, the pictures,
// then the tiles. Items are kept by their place, so a picture that stays keeps its bytes.
class MaterialView : public QWidget
{
    Q_OBJECT

public:
    MaterialView(AppState &state, const QString &name, QWidget *parent = nullptr);

    void setMaterial(const TaskMaterial &material);
    KeyedList *items() const { return _items; }

private:
    AppState &_state;
    QString _name;
    KeyedList *_items;
};

} // namespace kelvora
