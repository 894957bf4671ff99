#include "ui/keyed_list.h"

#include <QSet>
#include <QVBoxLayout>

#include <vector>

namespace kelvora {

namespace {

// The controls of a widget that Tab stops at, in their present tab order.
std::vector<QWidget *> tabStopsOf(QWidget *widget)
{
    std::vector<QWidget *> stops;
    if (widget->focusPolicy() & Qt::TabFocus)
        stops.push_back(widget);
    QWidget *w = widget->nextInFocusChain();
    while (w && w != widget) {
        if (widget->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            stops.push_back(w);
        w = w->nextInFocusChain();
    }
    return stops;
}

QWidget *firstTabStop(QWidget *widget)
{
    for (QWidget *stop : tabStopsOf(widget)) {
        if (stop->isEnabled() && stop->isVisibleTo(widget))
            return stop;
    }
    return nullptr;
}

} // namespace

KeyedList::KeyedList(QWidget *parent)
    : QWidget(parent)
    , _column(new QVBoxLayout(this))
{
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
}

void KeyedList::setSpacing(int spacing)
{
    _column->setSpacing(spacing);
}

QWidget *KeyedList::widget(const QString &key) const
{
    const auto found = _widgets.find(key);
    return found == _widgets.end() ? nullptr : found->second;
}

void KeyedList::reconcile(const QStringList &keys, const Make &make, const Update &update)
{
    QStringList order;
    QSet<QString> seen;
    for (const QString &key : keys) {
        if (!seen.contains(key)) {
            seen.insert(key);
            order.push_back(key);
        }
    }

    // Where the focus was, by position, in case its widget goes.
    QWidget *focused = window()->focusWidget();
    qsizetype focusedAt = -1;
    for (qsizetype i = 0; focused && i < _order.size(); ++i) {
        QWidget *w = _widgets.at(_order[i]);
        if ((w == focused || w->isAncestorOf(focused)) && !seen.contains(_order[i]))
            focusedAt = i;
    }

    for (auto it = _widgets.begin(); it != _widgets.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        QWidget *gone = it->second;
        _column->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
        it = _widgets.erase(it);
    }

    // The tab order is rebuilt only when a widget came or moved: walking the window's focus
    // chain for every row of a long list at every update costs the square of its length.
    bool placed = false;
    for (qsizetype i = 0; i < order.size(); ++i) {
        QWidget *&w = _widgets[order[i]];
        if (!w) {
            w = make(order[i]);
            _column->insertWidget(int(i), w);
            placed = true;
        } else if (_column->indexOf(w) != i) {
            _column->removeWidget(w);
            _column->insertWidget(int(i), w);
            placed = true;
        }
    }
    _order = order;
    if (placed)
        orderTabs();
    if (update) {
        for (const QString &key : _order)
            update(_widgets.at(key), key);
    }

    if (focusedAt >= 0 && !_order.isEmpty()) {
        const qsizetype at = std::min(focusedAt, _order.size() - 1);
        if (QWidget *next = firstTabStop(_widgets.at(_order[at])))
            next->setFocus(Qt::OtherFocusReason);
    }
}

// New widgets join the end of the window's tab order; put every stop of the list after the
// list itself, in the list's order. setTabOrder leaves widgets without focus alone, so the
// list takes Tab focus for the moment of the move (it never has the focus).
void KeyedList::orderTabs()
{
    const Qt::FocusPolicy policy = focusPolicy();
    setFocusPolicy(Qt::TabFocus);
    QWidget *previous = this;
    for (const QString &key : _order) {
        for (QWidget *stop : tabStopsOf(_widgets.at(key))) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    setFocusPolicy(policy);
}

} // namespace kelvora
