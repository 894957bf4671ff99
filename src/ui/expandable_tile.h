#pragma once

// A tile with a title and a subtitle that opens to show its children below it. The header
// carries the tile's control key; the children stand in a keyed list, so that an update keeps
// their widgets (and what the user opened inside them). The children are made only while the
// tile is open: a tree of thousands of rows costs nothing while it is closed.
//
//   tile->setFill([this](KeyedList &children) { children.reconcile(keys, make, update); });

#include "ui/keyed_list.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace kelvora {

class PlainLabel;

class ExpandableTileHeader : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ExpandableTileHeader(QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    void setExpanded(bool expanded);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlainLabel *_title;
    PlainLabel *_subtitle;
    QLabel *_arrow;
};

class ExpandableTile : public QWidget
{
    Q_OBJECT

public:
    using Fill = std::function<void(KeyedList &children)>;

    // The key is the header's control key; the tile starts open when `expanded` says so.
    ExpandableTile(const QString &key, bool expanded, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle = {});
    // Keeps the fill and runs it now when the tile is open, else when it opens.
    void setFill(Fill fill);
    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);

    ExpandableTileHeader *header() const { return _header; }
    KeyedList *children() const { return _children; }

private:
    void _fillNow();

    bool _expanded;
    Fill _fill;
    ExpandableTileHeader *_header;
    KeyedList *_children;
};

} // namespace kelvora
