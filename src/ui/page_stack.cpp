#include "ui/page_stack.h"

#include "ui/elements.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {
constexpr int kMessageMargin = 12;
constexpr int kMessageMilliseconds = 4000;
} // namespace

MessageBar::MessageBar(QWidget *parent)
    : QWidget(parent)
    , _label(new PlainLabel(this))
    , _timer(new QTimer(this))
{
    // Drawn inverted: the ground in the text colour of the window, the text in its ground.
    _label->setForegroundRole(QPalette::Window);
    _label->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(_label);
    _timer->setSingleShot(true);
    _timer->setInterval(kMessageMilliseconds);
    connect(_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    hide();
}

void MessageBar::showMessage(const QString &text)
{
    _label->setText(text);
    show();
    raise();
    place();
    _timer->start();
}

void MessageBar::dismiss()
{
    _timer->stop();
    hide();
}

QString MessageBar::text() const
{
    return isHidden() ? QString() : _label->text();
}

void MessageBar::setDuration(int milliseconds)
{
    _timer->setInterval(milliseconds);
}

void MessageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void MessageBar::place()
{
    const QWidget *parent = parentWidget();
    if (!parent || isHidden())
        return;
    const int width = std::max(0, parent->width() - 2 * kMessageMargin);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry(kMessageMargin, parent->height() - height - kMessageMargin, width, height);
}

PageStack::PageStack(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedWidget(this))
    , _messages(new MessageBar(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stack);
    setFocusPolicy(Qt::StrongFocus);
}

// The pages are children: they go after this part of the object, and must not call forget then.
PageStack::~PageStack()
{
    for (const Page &page : _pages) {
        if (page.widget)
            disconnect(page.widget, nullptr, this, nullptr);
    }
}

void PageStack::setFirstPage(QWidget *page, const QString &name)
{
    if (!_pages.empty() && _pages.front().widget == page) {
        _pages.front().name = name;
        return;
    }
    if (!_pages.empty()) {
        QWidget *old = _pages.front().widget;
        _pages.erase(_pages.begin());
        if (old) {
            _stack->removeWidget(old);
            old->deleteLater();
        }
    }
    _stack->insertWidget(0, page);
    _pages.insert(_pages.begin(), Page { page, name });
    connect(page, &QObject::destroyed, this, &PageStack::forget);
    showTop();
}

void PageStack::push(QWidget *page, const QString &name)
{
    _stack->addWidget(page);
    _pages.push_back(Page { page, name });
    connect(page, &QObject::destroyed, this, &PageStack::forget);
    showTop();
}

void PageStack::pop()
{
    if (_pages.size() <= 1)
        return;
    QWidget *page = _pages.back().widget;
    _pages.pop_back();
    if (page) {
        disconnect(page, &QObject::destroyed, this, &PageStack::forget);
        _stack->removeWidget(page);
        page->deleteLater();
    }
    showTop();
}

void PageStack::popUntilFirst()
{
    while (_pages.size() > 1)
        pop();
}

void PageStack::popUntil(const QString &name)
{
    while (_pages.size() > 1 && _pages.back().name != name)
        pop();
}

QWidget *PageStack::top() const
{
    return _pages.empty() ? nullptr : _pages.back().widget.data();
}

QString PageStack::topName() const
{
    return _pages.empty() ? QString() : _pages.back().name;
}

bool PageStack::contains(const QWidget *page) const
{
    return page && std::any_of(_pages.begin(), _pages.end(), [page](const Page &p) { return p.widget == page; });
}

void PageStack::back()
{
    QWidget *page = top();
    if (auto *handler = dynamic_cast<BackHandler *>(page)) {
        handler->backRequested();
        return;
    }
    pop();
}

void PageStack::openDialog(QDialog *dialog)
{
    _dialogs.erase(std::remove(_dialogs.begin(), _dialogs.end(), nullptr), _dialogs.end());
    _dialogs.emplace_back(dialog);
    if (!dialog->parentWidget())
        dialog->setParent(window(), dialog->windowFlags());
    dialog->open();
}

void PageStack::closeDialogs()
{
    std::vector<QPointer<QDialog>> dialogs;
    dialogs.swap(_dialogs);
    for (const QPointer<QDialog> &dialog : dialogs) {
        if (dialog)
            dialog->reject();
    }
}

PageStack *PageStack::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    }
    return nullptr;
}

void PageStack::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PageStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _messages->place();
}

// A page deleted by someone else. A widget tells of its end while its pointers still hold it.
void PageStack::forget(QObject *page)
{
    const auto gone = std::remove_if(_pages.begin(), _pages.end(), [page](const Page &p) {
        return p.widget.isNull() || static_cast<QObject *>(p.widget.data()) == page;
    });
    if (gone == _pages.end())
        return;
    _pages.erase(gone, _pages.end());
    showTop();
}

void PageStack::showTop()
{
    if (QWidget *page = top())
        _stack->setCurrentWidget(page);
    _messages->raise();
    Q_EMIT topChanged();
}

} // namespace kelvora
