#pragma once

// The evidence block on a page of the screen harness, over the whole application: a real
// SQLCipher file, the real evidence store, the fake web service, and a file chooser the test
// answers with files it wrote (a generated JPEG, a small MP4). The page reads the log and the
// rows whenever the application state notifies, as the task screen does.

#include "app/app_state.h"
#include "db/app_database.h"
#include "db/meta_keys.h"
#include "evidence/evidence_store.h"
#include "evidence/photo_builder.h"
#include "sync/evidence_sync.h"
#include "support/base_package.h"
#include "support/fake_picker.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/evidence/evidence_block.h"
#include "ui/evidence/evidence_block_tile.h"
#include "ui/page_stack.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvora::test {

class EvidenceBlockTest : public ::testing::Test
{
protected:
    using Json = nlohmann::ordered_json;

    // A new window and application (a new database) signed in and unlocked over the package,
    // the first sync ended, the chooser the test's.
    void startWith(Json package, ScreenHarness::Options options = {})
    {
        block = nullptr;
        screen = std::make_unique<ScreenHarness>(std::move(options));
        chooser = startApp(*screen, std::move(package));
    }

    static FakeFileChooser *startApp(ScreenHarness &screen, Json package)
    {
        AppFixture &app = screen.app();
        app.start();
        app.signedIn("2580");
        app.fake.setPackage(std::move(package));
        resultOf(app.state().init());
        EXPECT_TRUE(std::holds_alternative<PinOk>(resultOf(app.state().unlock("2580"))));
        resultOf(app.services().evidenceSync->idle());
        auto picker = std::make_unique<FakeFileChooser>();
        FakeFileChooser *chooser = picker.get();
        app.services().picker = std::make_unique<PlatformEvidencePicker>(std::move(picker));
        return chooser;
    }

    // The base package with an evidence list (empty unless given) for the book.
    static Json packageWith(Json listed = Json::array())
    {
        Json package = basePackage();
        package["book_state"]["deck"]["evidence"] = std::move(listed);
        return package;
    }

    static Json listed(const std::string &uuid, const std::string &kind, bool hasFile, bool removable = true,
                       const std::string &caption = {})
    {
        return { { "uuid", uuid },          { "task_key", "1.1" },        { "kind", kind },
                 { "caption", caption },    { "taken_at", "2024-04-30T08:00:00Z" },
                 { "mime", kind == "video" ? "video/mp4" : "image/jpeg" }, { "bytes", 1000 },
                 { "sha256", std::string(64, 'a') }, { "has_file", hasFile }, { "removable", removable } };
    }

    AppState &state() { return screen->app().state(); }
    Services &services() { return screen->app().services(); }
    EvidenceStore &store() { return *services().evidence; }

    // The block on the first page of the stack, fed by the log as the task screen feeds it.
    EvidenceBlock *showBlock(const std::string &task = "1.1")
    {
        block = placeBlock(*screen, task);
        return block;
    }

    static EvidenceBlock *placeBlock(ScreenHarness &screen, const std::string &task = "1.1")
    {
        AppState &state = screen.app().state();
        Services &services = state.services();
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        auto *made = new EvidenceBlock(state, deckBook, task, services.log->all(), services.evidence->rows(), page);
        made->setObjectName(QStringLiteral("evidenceSlot"));
        column->addWidget(made);
        column->addStretch();
        QObject::connect(&state, &AppState::changed, made,
                         [&services, made] { made->setLog(services.log->all(), services.evidence->rows()); });
        screen.stack().setFirstPage(page, QStringLiteral("task"));
        return made;
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = screen->app().dir.path() + QStringLiteral("/picked/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString jpegFile() { return writeFile(QStringLiteral("deck.jpg"), photo::encoded(photo::markedPicture({ 800, 600 }), "jpeg")); }
    QString mp4File() { return writeFile(QStringLiteral("drill.mp4"), mp4::movie(mp4::mvhd0(1000, 5000))); }

    void noticeSeen() { resultOf(services().db->setMeta(std::string(meta::evidenceNotice), "1")); }

    std::vector<StoredEntry> entriesOfKind(const std::string &kind)
    {
        std::vector<StoredEntry> found;
        for (StoredEntry &entry : services().log->all()) {
            if (entry.kind == kind)
                found.push_back(std::move(entry));
        }
        return found;
    }

    std::set<std::string> evidenceFiles()
    {
        std::set<std::string> names;
        std::error_code missing;
        for (const auto &entry : std::filesystem::directory_iterator(store().directory(), missing))
            names.insert(entry.path().filename().string());
        return names;
    }

    QPushButton *addButton() { return block->findChild<QPushButton *>(QStringLiteral("evidenceAdd")); }
    bool dialogWith(const QString &key) { return !screen->openDialogs().empty() && screen->find(key) != nullptr; }
    QString message() { return screen->stack().messages()->isShowing() ? screen->stack().messages()->text() : QString(); }

    // Own evidence stored as the block stores it, and the block fed again.
    std::string addOwn(const std::string &kind, const std::string &caption = "caption")
    {
        EvidenceInput input { kind, kind == "video" ? "video/mp4" : "image/jpeg",
                              kind == "video" ? mp4::movie(mp4::mvhd0(1000, 5000))
                                              : photo::encoded(photo::markedPicture({ 640, 480 }), "jpeg"),
                              screen->app().timeline.now() };
        std::string uuid = resultOf(store().addOwn(deckBook, "3", caption, std::move(input), "1.1"));
        resultOf(state().refresh());
        return uuid;
    }

    // The record book refused the "evidence.add" of the evidence with this reason code.
    void refuseAdd(const std::string &uuid, const std::string &code)
    {
        OrderedMap<EntryResultUpdate> results;
        for (const StoredEntry &entry : entriesOfKind("evidence.add")) {
            if ((*entry.json)["payload"]["evidence_uuid"] == uuid)
                results.set(entry.uuid, { "check", { { { "code", code } } } });
        }
        resultOf(services().log->saveResults(std::move(results)));
        resultOf(state().refresh());
    }

    std::unique_ptr<ScreenHarness> screen;
    FakeFileChooser *chooser = nullptr;
    EvidenceBlock *block = nullptr;
};

} // namespace kelvora::test
