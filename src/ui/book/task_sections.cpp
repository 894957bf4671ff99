/*
 * Turns the JSON of a task and the rules over the log into plain values that the widgets can show,
 * without touching a widget. taskMaterial collects text, pictures and tiles from the shared or the
 * ship's part of a task; testSection does the same for the test, the COLREG practice and the
 * attempts made on this device. The functions keep no state and take the localizations as an
 * argument, so a change of language only needs another call. Parts that are absent come back as
 * empty values, which the caller hides.
 */
#include "ui/book/task_sections.h"

#include "documents/json_read.h"
#include "signing/book_state.h"
#include "signing/local_state.h"
#include "l10n/app_localizations.h"
#include "ui/book/content_text.h"
#include "ui/book/task_texts.h"
#include "ui/book/test_screen_texts.h"
#include "ui/log_watch.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Makes a video or link tile. With a title, the address goes into the subtitle; without one, the
// address becomes the title and is not repeated below it.
MaterialTile tileOf(const AppLocalizations &l10n, const Json &map, bool video)
{
    const QString language = l10n.localeName();
    MaterialTile tile;
    tile.video = video;
    // Trimmed first, so an address of blanks counts as empty in the checks below.
    tile.url = fromUtf8(json::asText(json::member(map, "url"))).trimmed();
    tile.title = eitherText(json::member(map, "title_en"), json::member(map, "title_et"), language);
    if (tile.title.isEmpty())
        tile.title = tile.url;
    else if (!tile.url.isEmpty())
        tile.subtitle << tile.url;
    tile.subtitle << task_texts::needsInternet.in(l10n);
    return tile;
}

PassText passText(const AppLocalizations &l10n, bool passed)
{
    return { passed, (passed ? task_texts::passed : task_texts::notPassedYet).in(l10n) };
}

// Joins day, score and remarks into one line, such as "day · 12 / 20 · not passed". An attempt
// without a mark on this device shows no score and no verdict.
AttemptText attemptText(const AppLocalizations &l10n, const LocalAttempt &attempt)
{
    QStringList parts;
    parts << fromUtf8(json::asText(json::member(*attempt.entry.json, "ship_date")));
    if (attempt.mark) {
        parts << QStringLiteral("%1 / %2").arg(attempt.mark->correct).arg(attempt.mark->total);
        if (!attempt.mark->passed)
            parts << task_texts::notPassed.in(l10n);
    }
    // Independent of the mark, so a refused attempt says so even when no score is known.
    if (attempt.passRefused)
        parts << task_texts::refused.in(l10n);
    // The uuid serves as the key by which the list finds the tile of this attempt again.
    return { fromUtf8(attempt.entry.uuid), parts.join(QStringLiteral(" · ")),
             localLabel(l10n, localState(attempt.entry)) };
}

} // namespace

// A missing part, or one that is not an object, gives an empty material instead of an error, so
// callers can pass on what they found.
TaskMaterial taskMaterial(const AppLocalizations &l10n, const Json *map, std::string_view textKey,
                          const QString &pictureKind)
{
    TaskMaterial material;
    if (!map || !map->is_object())
        return material;
    const QString language = l10n.localeName();
    material.text = localText(*map, textKey, language);
    for (const Json *picture : json::mapItems(*map, "pictures")) {
        const std::optional<std::int64_t> whole = json::asWholeNumber(json::member(*picture, "id"));
        // The content store looks pictures up by number, so an entry without a whole one is left
        // out and the others stay.
        if (!whole)
            continue;
        material.pictures.push_back(
            { pictureKind, *whole, fromUtf8(json::text(*picture, "sha256")),
              eitherText(json::member(*picture, "caption_en"), json::member(*picture, "caption_et"), language) });
    }
    // Videos go before links, and both share one list of tiles.
    for (const Json *video : json::mapItems(*map, "videos"))
        material.tiles.push_back(tileOf(l10n, *video, true));
    for (const Json *link : json::mapItems(*map, "links"))
        material.tiles.push_back(tileOf(l10n, *link, false));
    return material;
}

// An unknown type has no label, and needsPractice answers false for it, so new types add nothing
// to the page.
std::optional<QString> taskTypeLabel(const AppLocalizations &l10n, std::string_view taskType)
{
    if (taskType == "practical")
        return task_texts::practical.in(l10n);
    if (taskType == "knowledge")
        return task_texts::knowledge.in(l10n);
    if (taskType == "both")
        return task_texts::both.in(l10n);
    return std::nullopt;
}

bool needsPractice(std::string_view taskType)
{
    return taskType == "practical" || taskType == "both";
}

// Decides what the test section shows. Attempts count on their own: when the content no longer has
// a test, those already made here stay listed.
TestSection testSection(const AppLocalizations &l10n, const TestRule &rule, const std::optional<TaskContent> &task,
                        const std::optional<TestSet> &set, std::string_view book, std::string_view taskNo)
{
    TestSection section;
    const Json *colreg = task ? json::asMap(json::member(json::mapOr(task->shared()), "colreg")) : nullptr;
    const std::vector<LocalAttempt> attempts = rule.attempts(book, taskNo);
    if (!set && !colreg && attempts.empty())
        return section;
    section.shown = true;
    // A test set by the ship names the vessel in its heading; other sources get the general one.
    if (set && set->source == "ship") {
        const Json *ship = task ? task->ship() : nullptr;
        section.heading
            = task_texts::shipTest.in(l10n).arg(fromUtf8(json::asText(ship ? json::member(*ship, "vessel_name") : nullptr)));
    } else {
        section.heading = task_texts::test.in(l10n);
    }
    if (set) {
        section.countsLine = testFormLine(l10n, std::int64_t(set->drawCount()), set->passMark);
        // The verdict comes from the rule and not from the list of attempts below.
        section.pass = passText(l10n, rule.questionsPassed(book, taskNo));
    }
    if (colreg) {
        section.colregLine = task_texts::colreg.in(l10n).arg(fromUtf8(json::asText(json::member(*colreg, "title"))));
        // colreg is non-null only when task has a value, so task needs no check of its own here.
        if (task->colregOpen()) {
            section.colregPass = passText(l10n, task->colregPassed());
            section.colregLines << task_texts::colregPractice.in(l10n);
            section.colregNote = task_texts::needsInternet.in(l10n);
        } else {
            section.colregLines << task_texts::colregClosed.in(l10n);
        }
    }
    // The order is the one the rule returned.
    for (const LocalAttempt &attempt : attempts)
        section.attempts.push_back(attemptText(l10n, attempt));
    return section;
}

// The cadet's own mark is offered only if the done marks are known, the task has no test, and its
// local status is still "open". A task with a test is never offered it, whatever its status.
bool offersDoneMark(const TaskReadiness &readiness, const BookLocalState &local, std::string_view taskNo)
{
    return readiness.doneMarksKnown() && !readiness.hasTest(taskNo) && local.task(taskNo).status == "open";
}

} // namespace kelvora
