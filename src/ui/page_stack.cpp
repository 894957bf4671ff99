/*
 * Keeps a vector of page records in step with a stacked widget and shows the page of the last
 * record. Opening, closing and losing pages end in showTop, which picks the current widget, moves
 * the focus and emits topChanged. A page that leaves the stack has its answer settled: with a
 * value through finishWith, else with null. The message bar floats over the pages outside the
 * layout, so its place is worked out again on each resize. Back actions from keys and from the
 * application-wide mouse filter meet in back().
 */
#include "ui/page_stack.h"

#include "ui/elements.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvora {

namespace {
constexpr int kMessageMargin = 12;
constexpr int kMessageMilliseconds = 4000;

// A widget with a focus proxy is passed over: focusing it would land on the proxy instead, which
// is judged on its own place in the chain.
bool takesTabFocus(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->focusProxy();
}

// The page's own choice, else its first control in the tab order, else the page itself (it
// shows no focus, but keys such as Esc reach the stack through it).
QWidget *firstFocusOf(QWidget *page)
{
    if (const auto *named = dynamic_cast<const PageFocus *>(page)) {
        if (QWidget *control = named->firstFocus())
            return control;
    }
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // page and has to skip widgets outside it. isVisibleTo also holds while the window itself is
    // not shown yet.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && takesTabFocus(w) && w->isVisibleTo(page))
            return w;
    }
    return page;
}

bool isBackKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) || event->key() == Qt::Key_Back
        || event->matches(QKeySequence::Back)
        || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
}

} // namespace

MessageBar::MessageBar(QWidget *parent)
    : QWidget(parent)
    , _label(new PlainLabel(this))
    , _timer(new QTimer(this))
    , _announce(&QAccessible::updateAccessibility)
{
    // Drawn inverted: the ground in the text colour of the window, the text in its ground.
    _label->setForegroundRole(QPalette::Window);
    // Wrapping gives the layout a height that depends on its width, which place() asks for.
    _label->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(_label);
    _timer->setSingleShot(true);
    _timer->setInterval(kMessageMilliseconds);
    connect(_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    // Without an explicit hide the empty bar would appear together with its parent.
    hide();
}

void MessageBar::showMessage(const QString &text)
{
    _label->setText(text);
    setAccessibleName(text);
    // The order matters: place() returns at once for a hidden bar. Starting a running timer
    // restarts it, so a replacing message gets its full time.
    show();
    raise();
    place();
    _timer->start();
    // The event lives on the stack, so an announcer must not keep the pointer after it returns.
    QAccessibleEvent shown(this, QAccessible::Alert);
    _announce(&shown);
}

void MessageBar::setAnnouncer(Announcer announcer)
{
    _announce = std::move(announcer);
}

void MessageBar::dismiss()
{
    _timer->stop();
    hide();
}

QString MessageBar::text() const
{
    // isHidden asks about the bar's own state, so the text is reported even while the window
    // around it is not shown.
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
    // In a parent of 400 by 600, a bar 48 high becomes 376 wide and sits at x 12, y 540. A parent
    // narrower than both margins gives width 0, not a negative one.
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
    // Neither takes the focus: it goes to the page's controls.
    setFocusPolicy(Qt::NoFocus);
    _stack->setFocusPolicy(Qt::NoFocus);
    // The mouse's back button goes back wherever on the pages it is pressed, also over a field
    // that takes every button for itself.
    qApp->installEventFilter(this);
}

// The pages are children: they go after this part of the object, and must not call forget then.
PageStack::~PageStack()
{
    // Tasks still awaiting a page get an empty result here. The answers only finish a promise, and
    // the awaiting side resumes later from the event loop, so the vector does not change during
    // the loop.
    for (Page &page : _pages) {
        if (page.widget)
            disconnect(page.widget, nullptr, this, nullptr);
        settle(page, nullptr);
    }
}

void PageStack::setFirstPage(QWidget *page, const QString &name)
{
    // The same widget again only takes the new name: it is neither deleted nor shown anew, and
    // topChanged is not emitted.
    if (!_pages.empty() && _pages.front().widget == page) {
        _pages.front().name = name;
        return;
    }
    if (!_pages.empty()) {
        QWidget *old = _pages.front().widget;
        settle(_pages.front(), nullptr);
        _pages.erase(_pages.begin());
        if (old) {
            disconnect(old, &QObject::destroyed, this, &PageStack::forget);
            _stack->removeWidget(old);
            old->deleteLater();
        }
    }
    _stack->insertWidget(0, page);
    _pages.insert(_pages.begin(), Page { page, name, {}, {} });
    connect(page, &QObject::destroyed, this, &PageStack::forget);
    // With other pages above, the new first page lies covered, so the focus stays where it is.
    showTop(_pages.size() == 1 ? Focus::first : Focus::keep);
}

void PageStack::push(QWidget *page, const QString &name)
{
    // Noted before the new page shows, because the switch moves the focus. A focused widget
    // outside the top page is not remembered.
    if (!_pages.empty()) {
        QWidget *focused = window()->focusWidget();
        _pages.back().focusBack = focused && pageOf(focused) == top() ? focused : nullptr;
    }
    _stack->addWidget(page);
    _pages.push_back(Page { page, name, {}, {} });
    connect(page, &QObject::destroyed, this, &PageStack::forget);
    showTop(Focus::first);
}

void PageStack::pop()
{
    if (_pages.size() <= 1)
        return;
    // The record leaves the vector first, so top() already names the page beneath while the old
    // one is taken down. deleteLater lets a page close itself from its own slot.
    Page closing = std::move(_pages.back());
    _pages.pop_back();
    if (QWidget *page = closing.widget) {
        disconnect(page, &QObject::destroyed, this, &PageStack::forget);
        _stack->removeWidget(page);
        page->deleteLater();
    }
    settle(closing, nullptr);
    showTop(Focus::back);
}

// Runs after push, whose topChanged may already have led to the page being closed.
void PageStack::setAnswer(QWidget *page, Answer answer)
{
    for (Page &p : _pages) {
        if (p.widget == page) {
            p.answer = std::move(answer);
            return;
        }
    }
    // Gone already (a page deleted while it was pushed): nobody will answer.
    answer(nullptr);
}

void PageStack::finishWith(QWidget *page, const std::any &value)
{
    const auto at = std::find_if(_pages.begin(), _pages.end(), [page](const Page &p) { return p.widget == page; });
    if (at == _pages.end() || at == _pages.begin())
        return;
    // Settled before closing: settle empties the stored answer, so the null from pop() below finds
    // nothing to call. With pages A, B, C and a value for B, C closes with null, then B closes
    // having given its value.
    settle(*at, &value);
    while (top() != page)
        pop();
    pop();
}

void PageStack::settle(Page &page, const std::any *value)
{
    // The answer is taken out before it is called, so it runs at most once however many paths
    // settle the page.
    if (Answer answer = std::exchange(page.answer, nullptr))
        answer(value);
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
    // Null is ruled out first, since a record whose widget is gone would compare equal to it.
    return page && std::any_of(_pages.begin(), _pages.end(), [page](const Page &p) { return p.widget == page; });
}

QWidget *PageStack::pageOf(const QWidget *widget) const
{
    // Parents are followed across window borders too, so a dialog whose parent lies in a page
    // counts as part of that page.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (contains(w))
            return const_cast<QWidget *>(w);
    }
    return nullptr;
}

void PageStack::back()
{
    QWidget *page = top();
    // The page need not be a handler: the cast gives null then, as it does for an empty stack,
    // where pop() does nothing.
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
    // The flags are handed back because setParent without them would turn the dialog into a plain
    // child widget.
    if (!dialog->parentWidget())
        dialog->setParent(window(), dialog->windowFlags());
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

void PageStack::closeDialogs()
{
    std::vector<QPointer<QDialog>> dialogs;
    // Rejecting runs foreign slots, which may open another dialog or delete one. The loop
    // therefore walks its own list and checks each pointer; a dialog opened meanwhile stays
    // registered for the next call.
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

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the events of the whole application, so the cheap test comes first and also
    // makes the cast valid. The window object that gets the press before the widget is no QWidget
    // and passes through.
    if (event->type() != QEvent::MouseButtonPress || static_cast<QMouseEvent *>(event)->button() != Qt::BackButton)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !pageOf(widget))
        return false;
    event->accept();
    back();
    return true;
}

void PageStack::keyPressEvent(QKeyEvent *event)
{
    // A key arrives here only when the focused control has ignored it, so a field that uses Esc
    // itself keeps it.
    if (isBackKey(event)) {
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
    const auto gone = [page](const Page &p) {
        return p.widget.isNull() || static_cast<QObject *>(p.widget.data()) == page;
    };
    if (std::none_of(_pages.begin(), _pages.end(), gone))
        return;
    // Asked before the erase, while the last record is still the lost one; the answers are settled
    // before it too, as they go with their records.
    const bool wasTop = gone(_pages.back());
    for (Page &p : _pages) {
        if (gone(p))
            settle(p, nullptr);
    }
    std::erase_if(_pages, gone);
    showTop(wasTop ? Focus::back : Focus::keep);
}

void PageStack::showTop(Focus focus)
{
    QWidget *page = top();
    if (page)
        _stack->setCurrentWidget(page);
    _messages->raise();
    if (page && focus != Focus::keep) {
        // The remembered control may have been deleted, disabled or hidden meanwhile; the page's
        // first focus stands in for it then.
        QWidget *back = focus == Focus::back ? _pages.back().focusBack.data() : nullptr;
        if (back && back->isEnabled() && back->isVisibleTo(page))
            back->setFocus(Qt::OtherFocusReason);
        else
            firstFocusOf(page)->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT topChanged();
}

} // namespace kelvora
