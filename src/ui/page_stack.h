#pragma once

// The one navigation of the main window: pages pushed on a stack, the top one showing, a
// message bar over them, and the dialogs opened over the pages (a phase change closes them).

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAccessibleEvent;
class QDialog;
class QStackedWidget;
class QTimer;

namespace kelvora {

class PlainLabel;

// The names pages are pushed under. The lock keeps a page named "test" open beneath it.
namespace page_name {
inline const QString lock = QStringLiteral("lock");
inline const QString test = QStringLiteral("test");
inline const QString book = QStringLiteral("book");
inline const QString task = QStringLiteral("task");
inline const QString chapter = QStringLiteral("chapter");
inline const QString form = QStringLiteral("form");
inline const QString printout = QStringLiteral("printout");
inline const QString voyages = QStringLiteral("voyages");
inline const QString voyageForm = QStringLiteral("voyageForm");
inline const QString checks = QStringLiteral("checks");
inline const QString settings = QStringLiteral("settings");
inline const QString signFlow = QStringLiteral("signFlow");
inline const QString officerRegistration = QStringLiteral("officerRegistration");
inline const QString accountPin = QStringLiteral("accountPin");
} // namespace page_name

// A page that names the control which takes the focus when the page shows. A page without
// one gives it to its first control in the tab order.
class PageFocus
{
public:
    virtual ~PageFocus() = default;
    virtual QWidget *firstFocus() const = 0;
};

// A page that takes the back action itself (a step page, the lock page): the stack calls
// backRequested and closes nothing.
class BackHandler
{
public:
    virtual ~BackHandler() = default;
    virtual void backRequested() = 0;
};

// One message over the page; a new message replaces the one showing. Messages are plain text.
// A message that shows is announced to assistive technologies as an alert named by its text.
class MessageBar : public QWidget
{
    Q_OBJECT

public:
    using Announcer = std::function<void(QAccessibleEvent *event)>;

    explicit MessageBar(QWidget *parent = nullptr);

    void showMessage(const QString &text);
    void dismiss();
    QString text() const;
    bool isShowing() const { return !isHidden(); }
    // How long a message stays.
    void setDuration(int milliseconds);
    // Along the bottom of the parent.
    void place();
    // Where announcements go; QAccessible::updateAccessibility unless a test listens instead
    // (an offscreen desktop has no assistive technology to tell).
    void setAnnouncer(Announcer announcer);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlainLabel *_label;
    QTimer *_timer;
    Announcer _announce;
};

class PageStack : public QWidget
{
    Q_OBJECT

public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // The bottom page, which the root replaces as the phase changes; the old one is deleted.
    void setFirstPage(QWidget *page, const QString &name = {});
    // Takes ownership; the page shows at once and its first focus takes the focus. The control
    // that had the focus gets it back when the page closes.
    void push(QWidget *page, const QString &name);
    // Pushes a page that ends with a value: the task gives what finish() hands over, or none
    // when the page closes otherwise (back, a phase change) or is destroyed.
    template<typename T> QCoro::Task<std::optional<T>> pushForResult(QWidget *page, const QString &name);
    // Hands the value to whoever awaits the page and closes it (with the pages above it). A page
    // pushed without a result, or awaited for another type, just closes.
    template<typename T> void finish(QWidget *page, T value);
    // Closes the top page (never the first one) and deletes it later.
    void pop();
    void popUntilFirst();
    // Closes pages from the top until the top is named `name`, or only the first is left.
    void popUntil(const QString &name);

    int depth() const { return int(_pages.size()); }
    QWidget *top() const;
    QString topName() const;
    bool contains(const QWidget *page) const;
    // The page on the stack that shows the widget (the page itself or one of its ancestors),
    // or null: an action checks it after every await before it touches its page.
    QWidget *pageOf(const QWidget *widget) const;

    // The back action (Esc, Alt+Left, the back key and the mouse's back button): the top page's
    // own handler when it has one, else closes the top page; on the first page it does nothing.
    void back();

    // Opens a dialog over the pages (open(), never a nested loop) and keeps it for closeDialogs;
    // a dialog without a parent gets the window. dialogOpened tells of it once it shows.
    void openDialog(QDialog *dialog);
    // Rejects every open dialog, so that whoever awaits one sees it end.
    void closeDialogs();

    MessageBar *messages() const { return _messages; }

    // The stack a widget is shown in, or null.
    static PageStack *of(const QWidget *widget);

Q_SIGNALS:
    void topChanged();
    void dialogOpened(QDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Settles the task of pushForResult: with the value, or with none for null.
    using Answer = std::function<void(const std::any *value)>;

    struct Page
    {
        QPointer<QWidget> widget;
        QString name;
        // The control that had the focus when the next page was pushed over this one.
        QPointer<QWidget> focusBack;
        Answer answer;
    };

    enum class Focus { keep, first, back };

    void setAnswer(QWidget *page, Answer answer);
    void finishWith(QWidget *page, const std::any &value);
    void forget(QObject *page);
    void showTop(Focus focus);
    static void settle(Page &page, const std::any *value);

    QStackedWidget *_stack;
    MessageBar *_messages;
    std::vector<Page> _pages;
    std::vector<QPointer<QDialog>> _dialogs;
};

template<typename T> QCoro::Task<std::optional<T>> PageStack::pushForResult(QWidget *page, const QString &name)
{
    // A future, not the page's signals: the awaiting side resumes from the event loop, never
    // inside the page's own slot or destructor.
    auto answer = std::make_shared<QPromise<std::optional<T>>>();
    answer->start();
    QFuture<std::optional<T>> future = answer->future();
    push(page, name);
    setAnswer(page, [answer](const std::any *value) {
        const T *given = value ? std::any_cast<T>(value) : nullptr;
        answer->addResult(given ? std::optional<T>(*given) : std::nullopt);
        answer->finish();
    });
    co_return co_await future;
}

template<typename T> void PageStack::finish(QWidget *page, T value)
{
    finishWith(page, std::any(std::move(value)));
}

} // namespace kelvora
