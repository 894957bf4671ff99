#pragma once

// The one navigation of the main window: pages pushed on a stack, the top one showing, a
// message bar over them, and the dialogs opened over the pages (a phase change closes them).

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QDialog;
class QStackedWidget;
class QTimer;

namespace kelvora {

class PlainLabel;

// A page that takes the back action itself (a step page, the lock page): the stack calls
// backRequested and closes nothing.
class BackHandler
{
public:
    virtual ~BackHandler() = default;
    virtual void backRequested() = 0;
};

// One message over the page; a new message replaces the one showing. Messages are plain text.
class MessageBar : public QWidget
{
    Q_OBJECT

public:
    explicit MessageBar(QWidget *parent = nullptr);

    void showMessage(const QString &text);
    void dismiss();
    QString text() const;
    bool isShowing() const { return !isHidden(); }
    // How long a message stays.
    void setDuration(int milliseconds);
    // Along the bottom of the parent.
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlainLabel *_label;
    QTimer *_timer;
};

class PageStack : public QWidget
{
    Q_OBJECT

public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // The bottom page, which the root replaces as the phase changes; the old one is deleted.
    void setFirstPage(QWidget *page, const QString &name = {});
    // Takes ownership; the page shows at once.
    void push(QWidget *page, const QString &name);
    // Closes the top page (never the first one) and deletes it later.
    void pop();
    void popUntilFirst();
    // Closes pages from the top until the top is named `name`, or only the first is left.
    void popUntil(const QString &name);

    int depth() const { return int(_pages.size()); }
    QWidget *top() const;
    QString topName() const;
    bool contains(const QWidget *page) const;

    // The back action (Esc, the window's back): the top page's own handler when it has one,
    // else closes the top page; on the first page it does nothing.
    void back();

    // Opens a dialog over the pages (open(), never a nested loop) and keeps it for closeDialogs;
    // a dialog without a parent gets the window.
    void openDialog(QDialog *dialog);
    // Rejects every open dialog, so that whoever awaits one sees it end.
    void closeDialogs();

    MessageBar *messages() const { return _messages; }

    // The stack a widget is shown in, or null.
    static PageStack *of(const QWidget *widget);

Q_SIGNALS:
    void topChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Page
    {
        QPointer<QWidget> widget;
        QString name;
    };

    void forget(QObject *page);
    void showTop();

    QStackedWidget *_stack;
    MessageBar *_messages;
    std::vector<Page> _pages;
    std::vector<QPointer<QDialog>> _dialogs;
};

} // namespace kelvora
