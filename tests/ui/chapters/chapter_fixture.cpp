/*
 * Builds a record book with two voyages, starts the application over it and opens a chapter screen
 * whose signing flow is replaced by a recorder. The package goes into the database and reaches the
 * screen through a refresh of the application state. When the screen opens the flow, the recorder
 * stores the request and, if held, waits at a gate until the test releases it. Tests then read the
 * recorded requests and the entry log.
 */
#include "chapter_fixture.h"

#include "db/app_database.h"
#include "store/entry_log.h"
#include "support/base_package.h"
#include "support/task_result.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace kelvora::test {

namespace {

using Json = nlohmann::ordered_json;

// The request is stored before any wait, so a test can read it while the flow is still held. The
// recorder is used again after the wait and must outlive the flow.
QCoro::Task<bool> recordedFlow(FlowRecorder *recorder, SignRequest request)
{
    recorder->requests.push_back(std::move(request));
    // hold is read once, at the start, and only held flows count in running. One release finishes
    // the gate for good, so a flow held after it does not wait.
    if (recorder->hold) {
        ++recorder->running;
        QFuture<void> released = recorder->gate->future();
        co_await released;
        --recorder->running;
    }
    // Read at the end, so a test can still change the answer while the flow is held.
    co_return recorder->saved;
}

} // namespace

// The opener keeps a pointer to this recorder, which must therefore stay in place as long as a
// screen can call it. The parent widget is not used.
OpenSignFlow FlowRecorder::opener()
{
    return [this](QWidget *, SignRequest request) { return recordedFlow(this, std::move(request)); };
}

// Some entries are odd on purpose: a number among the introduction's paragraphs, an introduction
// that is a single text, chapter numbers given as text, a repeated "r1", a numeric item key and an
// item without a label. Row 3 lies on a day before both voyages, and row 5 has no day.
Json chapterPackage()
{
    Json package = basePackage();
    // This is a copy, so the changes below leave the first voyage alone, and fields not set here
    // keep its values.
    Json wind = package["voyages"][0];
    wind["uuid"] = "voyage-wind";
    wind["ship"] = { { "id", 502 }, { "name", "Kelvora Wind" } };
    wind["sign_on"] = "2024-05-01";
    wind["sign_off_planned"] = "2024-08-31";
    // Earlier than the planned day, so a test can tell which one ends the voyage: ranges stop at
    // 2024-06-12, not at 2024-08-31.
    wind["sign_off_actual"] = "2024-06-12";
    wind["officers"] = Json::array();
    // Not confirmed yet: the first voyage does not end where this one begins.
    wind["status"] = "proposed";
    package["voyages"].push_back(wind);
    package["books"]["deck"]["forms"] = Json::parse(R"json({
        "chapters": [
            {"key": "publications", "no": 7, "title": {"en": "Publications on board", "et": "Väljaanded pardal"},
             "intro_en": ["List the nautical publications you used.", 3, "Ask an officer to confirm each row."],
             "intro_et": ["Loetle kasutatud merendusväljaanded.", "Palu ohvitseril iga rida kinnitada."]},
            {"key": "cargo", "no": "8", "title": {"en": "Cargo operations", "et": "Lastioperatsioonid"},
             "intro_en": "a single text is not shown"},
            {"key": "review", "no": "12", "title": {"en": "Officers' reviews", "et": "Ohvitseride ülevaatused"}},
            {"key": "steering", "no": "9", "title": {"en": "Steering", "et": "Roolimine"}, "log": true},
            {"key": "colreg", "no": "10", "title": {"en": "COLREG", "et": "COLREG"},
             "intro_en": ["Tick the rules you know; an officer signs them."]}
        ],
        "rows": {
            "publication": {"columns": [
                {"key": "day", "type": "date", "fill": "cadet", "en": "Date", "et": "Kuupäev"},
                {"key": "title", "fill": "cadet", "en": "Publication", "et": "Väljaanne", "max": 60},
                {"key": "ship", "type": "ship", "fill": "cadet", "en": "Ship", "et": "Laev"},
                {"key": "signer", "fill": "app", "en": "Officer", "et": "Ohvitser"}]},
            "cargo": {"columns": [
                {"key": "day", "type": "date", "fill": "cadet", "en": "Date", "et": "Kuupäev"},
                {"key": "op", "fill": "cadet", "en": "Operation", "et": "Toiming",
                 "choices": {"load": {"en": "Loading", "et": "Laadimine"}, "discharge": {"en": "Discharge", "et": "Lossimine"}}}]},
            "steering": {"columns": [
                {"key": "day", "type": "date", "fill": "cadet", "en": "Date", "et": "Kuupäev"},
                {"key": "start", "type": "time", "fill": "cadet", "en": "Start", "et": "Algus"},
                {"key": "end", "type": "time", "fill": "cadet", "en": "End", "et": "Lõpp"},
                {"key": "duration", "fill": "app", "en": "Duration", "et": "Kestus"}]},
            "review": {"columns": [{"key": "comment", "fill": "officer", "en": "Remarks", "et": "Märkused"}]},
            "colreg": {"columns": {"rule": {"en": "Rule", "et": "Reegel"}},
                       "groups": [
                {"en": "Part A", "et": "A-osa", "title_en": "General", "title_et": "Üldist",
                 "items": [{"key": "r1", "label_en": "1 Application", "label_et": "1 Kohaldamine"},
                           {"key": "r2", "label_en": "2 Responsibility", "label_et": "2 Vastutus"}]},
                {"en": "Part B", "et": "B-osa", "title_en": "Steering and sailing",
                 "items": [{"key": "r5", "label_en": "5 Look-out", "label_et": "5 Vahiteenistus"},
                           {"key": "r1", "label_en": "1 again"}, {"key": 6, "label_en": "numbered"},
                           {"key": "r7"}]}]}
        }
    })json");
    package["book_state"]["deck"]["rows"] = Json::parse(R"json([
        {"ref": "row:1", "kind": "publication", "day": "2024-06-10", "status": "draft",
         "vessel_id": 502, "data": {"day": "2024-06-10", "title": "Admiralty List of Lights", "ship": 502}},
        {"ref": "row:2", "kind": "publication", "day": "2024-04-20", "status": "signed", "signer_name": "Jaan Mets",
         "sign_method": "pin", "vessel_id": 501, "data": {"day": "2024-04-20", "title": "Tide tables", "ship": 501}},
        {"ref": "row:3", "kind": "publication", "day": "2023-01-01", "status": "draft",
         "data": {"day": "2023-01-01", "title": "Before any voyage"}},
        {"ref": "row:4", "kind": "review", "day": "2024-05-03", "status": "signed", "signer_name": "Jaan Mets",
         "data": {"comment": "Keeps a tidy log."}},
        {"ref": "row:5", "kind": "colreg", "status": "signed", "signer_name": "Jaan Mets",
         "data": {"item": "r2"}}
    ])json");
    return package;
}

// The order counts: the package is saved before the refresh, so that the refresh finds it. The
// returned state belongs to the harness's application and must not be used after the screen is
// gone.
AppState &startWithPackage(ScreenHarness &screen, const Json &package)
{
    AppState &state = screen.app().start();
    screen.app().signedIn();
    resultOf(screen.app().services().db->savePackage(package.dump(), screen.app().now));
    resultOf(state.refresh());
    return state;
}

// _state is built from *_screen, so _screen has to stay declared before it. Both are declared
// after flow, so the screen is destroyed before the recorder its opener points to.
ChapterHarness::ChapterHarness(ScreenHarness::Options options, Json package)
    : _screen(std::make_unique<ScreenHarness>(options))
    , _state(&startWithPackage(*_screen, package))
{ }

ChapterScreen *ChapterHarness::open(const std::string &key)
{
    // The clock is set before the page is built, so a test that wants another day has to change
    // today before it calls open().
    _screen->app().timeline.setNow(QDateTime(today, QTime(8, 0)));
    auto *page = new ChapterScreen(*_state, deckBook, key, { .openSignFlow = flow.opener() });
    _screen->stack().setFirstPage(page, page_name::chapter);
    _screen->settle([&] { return !entries().empty() || true; });
    return page;
}

// The result is a snapshot: call this again after a step that writes.
std::vector<StoredEntry> ChapterHarness::entries()
{
    return _screen->app().services().log->all();
}

} // namespace kelvora::test
