#pragma once

// A record book with row chapters, a review, a COLREG checklist and two voyages of the deck book
// that overlap from 2024-05-01: the chapter screen over the real application state, with a
// signing flow that records each request and ends when the test says.

#include "app/app_state.h"
#include "support/screen_harness.h"
#include "ui/chapters/chapter_screen.h"
#include "ui/signing/sign_request.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QPromise>

#include <memory>
#include <optional>
#include <vector>

namespace kelvora::test {

nlohmann::ordered_json chapterPackage();
// Starts the harness's application signed in, over the package.
AppState &startWithPackage(ScreenHarness &screen, const nlohmann::ordered_json &package = chapterPackage());

// The requests the screen opened the flow with; a flow ends at release() with `saved`.
struct FlowRecorder
{
    std::vector<SignRequest> requests;
    bool hold = false;
    bool saved = true;
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    int running = 0;

    FlowRecorder() { gate->start(); }
    void release() { gate->finish(); }
    OpenSignFlow opener();
};

class ChapterHarness
{
public:
    explicit ChapterHarness(ScreenHarness::Options options = {}, nlohmann::ordered_json package = chapterPackage());

    ChapterScreen *open(const std::string &key);
    std::vector<StoredEntry> entries();
    ScreenHarness &screen() { return *_screen; }
    AppState &state() { return *_state; }

    FlowRecorder flow;
    // The computer's day when the screen opens.
    QDate today { 2024, 6, 15 };

private:
    std::unique_ptr<ScreenHarness> _screen;
    AppState *_state = nullptr;
};

} // namespace kelvora::test
