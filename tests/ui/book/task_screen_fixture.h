#pragma once

// A task page over the real application state: a signed-in device with the rules package
// stored (book "deck", whose book state carries done marks unless a test says otherwise),
// content saved through the real content store, a placeholder book page beneath and a desktop
// that records the links it is asked to open.

#include "app/app_state.h"
#include "db/app_database.h"
#include "store/content_store.h"
#include "store/entry_log.h"
#include "support/base_package.h"
#include "support/fake_desktop.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/book/task_picture.h"
#include "ui/book/task_screen.h"
#include "ui/page_stack.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kelvora::test {

using Json = nlohmann::ordered_json;

inline Json packageWithDoneMarks(Json doneMarks = Json::object())
{
    Json package = basePackage();
    package["book_state"]["deck"]["done_marks"] = std::move(doneMarks);
    return package;
}

inline QByteArray pngOf(QSize size, QColor colour = QColor(0x1f, 0x4e, 0x79))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline std::string sha256Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

struct TaskPageFixture
{
    ScreenHarness screen;
    AppState &state;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    int testPagesMade = 0;

    explicit TaskPageFixture(ScreenHarness::Options options = {}, Json package = packageWithDoneMarks())
        : screen(std::move(options))
        , state(screen.app().start())
    {
        screen.app().signedIn();
        resultOf(state.init());
        savePackage(std::move(package));
        state.services().links = desktop->opener(desktop);
        auto *book = new QWidget;
        book->setObjectName(QStringLiteral("bookPlaceholder"));
        screen.stack().setFirstPage(book, page_name::book);
    }

    void savePackage(Json package)
    {
        resultOf(state.services().db->savePackage(package.dump(), screen.app().now));
        resultOf(state.refresh());
    }

    // The content with these tasks of book "deck".
    void saveContent(Json tasks, std::string version = "c1")
    {
        const Json document
            = { { "version", std::move(version) }, { "books", { { "deck", { { "tasks", std::move(tasks) } } } } } };
        ContentStore store(*state.services().db);
        resultOf(store.save(QByteArray::fromStdString(document.dump()), {}));
        resultOf(state.refresh());
    }

    void savePicture(const std::string &kind, std::int64_t id, const QByteArray &bytes)
    {
        ContentStore store(*state.services().db);
        ASSERT_TRUE(resultOf(store.savePicture({ kind, id, sha256Of(bytes) }, bytes)));
        resultOf(state.refresh());
    }

    // The task page pushed over the book, with a placeholder test page unless one is given.
    TaskScreen *open(const std::string &taskNo = "1.1", TaskScreen::MakeTestPage testPage = {})
    {
        if (!testPage) {
            testPage = [this](AppState &, const std::string &, const std::string &, const TestSet &) -> QWidget * {
                ++testPagesMade;
                auto *placeholder = new QWidget;
                placeholder->setObjectName(QStringLiteral("testPlaceholder"));
                return placeholder;
            };
        }
        auto *page = new TaskScreen(state, deckBook, taskNo, std::move(testPage));
        screen.stack().push(page, page_name::task);
        screen.window().show();
        settled();
        return page;
    }

    // Every pending reload and refresh has run.
    void settled()
    {
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }

    std::vector<Json> entriesOfKind(const std::string &kind)
    {
        std::vector<Json> found;
        for (const StoredEntry &entry : state.services().log->all()) {
            if (entry.kind == kind)
                found.push_back(*entry.json);
        }
        return found;
    }

    bool shown(const QString &key)
    {
        QWidget *widget = screen.find(key);
        return widget && widget->isVisible();
    }

    QString textOf(const QString &key)
    {
        auto *label = screen.find<QLabel>(key);
        return label ? label->text() : QString();
    }

    // Scrolls the control into view, as a user would, and clicks it.
    void click(const QString &key)
    {
        QCoreApplication::processEvents();
        QWidget *control = screen.find(key);
        ASSERT_NE(control, nullptr) << key.toStdString();
        for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w))
                area->ensureWidgetVisible(control);
        }
        screen.click(key);
    }
};

} // namespace kelvora::test
