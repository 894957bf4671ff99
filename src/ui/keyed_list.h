#pragma once

// A column of widgets, one per key, that an update reconciles instead of rebuilding: a key
// that stays keeps its widget, so what the user did to it (typed text, expansion, the focus)
// survives, and the scroll position of the screen around it with it.
//
//   _rows->reconcile(keysOf(entries),
//                    [this](const QString &key) { return new RowCard(key); },
//                    [&](QWidget *card, const QString &key) { static_cast<RowCard *>(card)->show(rowOf(key)); });

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class QVBoxLayout;

namespace kelvora {

class KeyedList : public QWidget
{
    Q_OBJECT

public:
    using Make = std::function<QWidget *(const QString &key)>;
    using Update = std::function<void(QWidget *widget, const QString &key)>;

    explicit KeyedList(QWidget *parent = nullptr);

    // Shows one widget per key, in the order given (a repeated key counts once, at its first
    // place). A new key gets make(key); widgets of keys no longer given are removed (deleted
    // later, so a widget may reconcile its own list from one of its slots); then every shown
    // widget gets update(widget, key). The tab order follows the new order, and the focus of
    // a removed widget moves to the widget now in its place.
    void reconcile(const QStringList &keys, const Make &make, const Update &update = {});

    QWidget *widget(const QString &key) const;
    template<typename W> W *widgetAs(const QString &key) const { return qobject_cast<W *>(widget(key)); }
    QStringList keys() const { return _order; }
    int count() const { return int(_order.size()); }
    void setSpacing(int spacing);

private:
    void orderTabs();

    QVBoxLayout *_column;
    QStringList _order;
    std::map<QString, QWidget *> _widgets;
};

} // namespace kelvora
