#pragma once

// The real start-up in the real main window: AppRoot over the fixture's platform (a real
// SQLCipher file, the fake web service on loopback, the test's clocks) and KelvoraApp over it,
// with a placeholder home page and a quit the test counts.

#include "app/app_root.h"
#include "app/app_state.h"
#include "support/app_fixture.h"
#include "ui/kelvora_app.h"
#include "ui/page_stack.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kelvora::test {

inline QWidget *placeholderHome(AppState &)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("homePlaceholder"));
    return page;
}

// Runs the event loop until `done` holds; a bound, not a wait.
inline bool settleUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// The visible widget of type W under `root` whose object name is `key` (any name when empty)
// and whose text, for a button, is `text` (any when empty).
template<typename W> W *visible(QWidget *root, const QString &key = {}, const QString &text = {})
{
    if (!root)
        return nullptr;
    for (W *w : root->findChildren<W *>()) {
        if (!w->isVisible() || (!key.isEmpty() && w->objectName() != key))
            continue;
        if constexpr (std::is_base_of_v<QAbstractButton, W>) {
            if (!text.isEmpty() && w->text() != text)
                continue;
        }
        return w;
    }
    return nullptr;
}

struct RootFixture
{
    AppFixture app;
    std::unique_ptr<AppRoot> root;
    std::unique_ptr<KelvoraApp> window;
    int quits = 0;
    // The first page in phase home; the walkthrough gives the application's own.
    KelvoraApp::PageMaker home = &placeholderHome;

    void start(const Theme &theme = Theme::light(), int width = 1000, int height = 800)
    {
        root = std::make_unique<AppRoot>(app.platform());
        window = std::make_unique<KelvoraApp>(
            *root, KelvoraApp::Options { .home = home, .quit = [this] { ++quits; }, .theme = &theme });
        window->resize(width, height);
        window->show();
        QCoro::Task<void> starting = root->start();
        EXPECT_TRUE(settleUntil([this] { return root->started(); }));
        if (root->state())
            root->state()->services().http().setProxy(QNetworkProxy::NoProxy);
        EXPECT_TRUE(settleUntil([this] { return window->firstPageName() != QStringLiteral("waiting"); }));
    }

    ~RootFixture()
    {
        if (root)
            QCoro::waitFor(root->shutdown());
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AppState &state() { return *root->state(); }
    PageStack &stack() { return window->stack(); }
    QWidget *top() { return stack().top(); }

    // Types into the page's PIN field and presses Return.
    void enterPin(QWidget *page, const QString &pin)
    {
        auto *field = visible<QLineEdit>(page);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, pin);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

} // namespace kelvora::test
