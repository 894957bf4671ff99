/*
 * Derives what the book screen shows from the package, the local signing state and task readiness,
 * keeping nothing between calls but constant key sets. bookTree turns the package's nested maps
 * into nodes, taskNodes flattens them, and completedOpenTasks filters the result by state. The
 * voyage from currentVoyage feeds the lock and folding checks and the familiarisation functions,
 * while ticked keys become ordered request texts. Tree nodes point into the package and taskNodes
 * points into the tree, so each source must outlive what was made from it.
 */
#include "ui/book/book_model.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/book/book_texts.h"
#include "ui/ready_badge.h"

#include <algorithm>
#include <map>

namespace kelvora::book {

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

QString textAt(const Json &map, std::string_view key) { return qs(json::asText(json::member(map, key))); }

// The separator appears only between two non-empty texts: "2" and "Cargo" with ". " give "2.
// Cargo", while an empty first text gives "Cargo" alone.
QString joined(const QString &first, const QString &second, const QString &between)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + between + second;
}

std::string langOf(const AppLocalizations &l10n) { return l10n.isEstonian() ? "et" : "en"; }

} // namespace

// An empty text counts as missing, so a blank translation also falls back to English.
QString textIn(const Json &map, QStringView lang)
{
    const QString own = textAt(map, lang.toString().toStdString());
    return own.isEmpty() ? textAt(map, "en") : own;
}

// Keys above the tasks are built from zero-based positions: the third competence of the first
// function in the second part is "part-1-0-2". Tasks carry their own number instead, which
// completedOpenTasks uses to look up state and readiness.
std::vector<TreeNode> bookTree(const PackageView &view, const std::string &book, QStringView lang)
{
    using Kind = TreeNode::Kind;
    const bool estonian = lang == QLatin1String("et");
    std::vector<TreeNode> parts;
    int p = 0;
    for (const Json *part : view.parts(book)) {
        TreeNode partNode { .kind = Kind::part, .key = QStringLiteral("part-%1").arg(p) };
        // Parts name their title members differently from the levels below, so textIn does not
        // fit: the language's own title comes first, then the plain "title", with no step to the
        // other language.
        QString title = textAt(*part, estonian ? "title_et" : "title_en");
        partNode.title = title.isEmpty() ? textAt(*part, "title") : title;
        int f = 0;
        for (const Json *function : json::mapItems(*part, "functions")) {
            TreeNode functionNode { .kind = Kind::function,
                                    .key = QStringLiteral("%1-%2").arg(partNode.key).arg(f),
                                    .title = joined(textAt(*function, "section"), textIn(*function, lang),
                                                    QStringLiteral(". ")) };
            int c = 0;
            for (const Json *competence : json::mapItems(*function, "competences")) {
                TreeNode competenceNode { .kind = Kind::competence,
                                          .key = QStringLiteral("%1-%2").arg(functionNode.key).arg(c),
                                          .title = (textAt(*competence, "no") + u' ' + textIn(*competence, lang))
                                                       .trimmed() };
                int g = 0;
                for (const Json *group : json::mapItems(*competence, "groups")) {
                    const QString groupText = textIn(*group, lang);
                    // The group goes in as a sibling just before its tasks, not as their parent.
                    // The competence's children are thus one flat list in which a group node acts
                    // as a heading, and leaving it out does not move the tasks.
                    if (!groupText.isEmpty())
                        competenceNode.children.push_back(
                            { .kind = Kind::group,
                              .key = QStringLiteral("%1-%2").arg(competenceNode.key).arg(g),
                              .title = (textAt(*group, "no") + u' ' + groupText).trimmed() });
                    for (const Json *task : json::mapItems(*group, "tasks"))
                        competenceNode.children.push_back({ .kind = Kind::task,
                                                            .key = textAt(*task, "no"),
                                                            .title = textIn(*task, lang),
                                                            .task = task });
                    // Groups without a text are counted too, so a group's key follows its position
                    // in the package and not the number of groups shown.
                    ++g;
                }
                functionNode.children.push_back(std::move(competenceNode));
                ++c;
            }
            partNode.children.push_back(std::move(functionNode));
            ++f;
        }
        parts.push_back(std::move(partNode));
        ++p;
    }
    return parts;
}

// The pointers refer to nodes inside `tree`, so they dangle once it is destroyed or its vectors
// reallocate. A temporary tree must not be passed if the result is kept.
std::vector<const TreeNode *> taskNodes(const std::vector<TreeNode> &tree)
{
    std::vector<const TreeNode *> tasks;
    // The lambda receives itself as a parameter because it has no name to call within its own
    // body. The stated return type is needed for that recursive call to compile.
    const auto walk = [&tasks](const auto &self, const std::vector<TreeNode> &nodes) -> void {
        for (const TreeNode &node : nodes) {
            if (node.kind == TreeNode::Kind::task)
                tasks.push_back(&node);
            else
                self(self, node.children);
        }
    };
    walk(walk, tree);
    return tasks;
}

std::optional<std::string> chosenBook(const PackageView &view, const std::optional<std::string> &remembered)
{
    const std::vector<std::string> keys = view.bookKeys();
    // A remembered key that the package does not list is dropped here, so an outdated choice
    // cannot select a book that is absent.
    if (remembered && std::find(keys.begin(), keys.end(), *remembered) != keys.end())
        return remembered;
    if (keys.empty())
        return std::nullopt;
    return view.cadetBook();
}

std::optional<std::string> currentVoyage(const std::vector<VoyageInfo> &voyages, const std::string &book,
                                         std::string_view day)
{
    const std::optional<VoyageInfo> active = activeVoyage(voyages, day);
    // A voyage without a book counts for whichever book is asked about. A voyage for another book
    // gives none, which tasksOpen reads as open and famComplete as not complete.
    if (active && (active->book == book || active->book.empty()))
        return active->uuid;
    return std::nullopt;
}

bool tasksOpen(const BookLocalState &local, const std::optional<std::string> &voyage)
{
    return !voyage || famCompleteLocal(local, *voyage);
}

// Unlike tasksOpen, a missing voyage gives false here. The check for items keeps a book that has
// none from being reported as complete.
bool famComplete(const BookLocalState &local, const std::optional<std::string> &voyage)
{
    return voyage && !local.view().familiarisationItems(local.book()).empty() && famCompleteLocal(local, *voyage);
}

std::vector<std::string> completedOpenTasks(const std::vector<TreeNode> &tree, const BookLocalState &local,
                                            const TaskReadiness &readiness)
{
    std::vector<std::string> numbers;
    for (const TreeNode *task : taskNodes(tree)) {
        const std::string no = task->key.toStdString();
        // Tasks in another state are passed over before their readiness is asked for, so a signed
        // task is not offered again even if its test passed.
        if (local.task(no).status != "open")
            continue;
        const Readiness ready = readiness.of(no).readiness;
        if (ready == Readiness::testPassed || ready == Readiness::markedDone)
            numbers.push_back(no);
    }
    return numbers;
}

// Works from the ticks and not from the package: a ticked number without a title still gets its
// lines, and a signed one stays in the request with a warning. familiarisationRequestTexts, in
// contrast, drops ids the package does not list.
RequestTexts taskRequestTexts(const PackageView &view, const BookLocalState &local, const TaskReadiness &readiness,
                              const std::set<std::string> &ticked, const AppLocalizations &l10n)
{
    const OrderedMap<std::string> &titles = view.taskTitles(local.book(), langOf(l10n));
    // Records each number's place in the title map, since `ticked` is a set sorted as text and has
    // lost the book's order.
    std::map<std::string, std::size_t, std::less<>> position;
    std::size_t at = 0;
    for (const auto &[no, title] : titles)
        position.emplace(no, at++);
    RequestTexts texts;
    texts.keys.assign(ticked.begin(), ticked.end());
    // Unknown numbers share the rank one past the last. With titles ordered "2.1", "1.1" and ticks
    // "1.1", "2.1", "9.9", the ranks are 1, 0 and 2, so the keys become "2.1", "1.1", "9.9".
    const auto rank = [&position](const std::string &no) {
        const auto found = position.find(no);
        return found == position.end() ? position.size() : found->second;
    };
    // Stability matters for the numbers of equal rank: they keep the text order they had in the
    // set.
    std::stable_sort(texts.keys.begin(), texts.keys.end(),
                     [&rank](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
    for (const std::string &no : texts.keys) {
        const std::string *title = titles.find(no);
        // Trimming removes the space left over when a number has no title.
        texts.lines << (qs(no) + u' ' + (title ? qs(*title) : QString())).trimmed();
        texts.lines << QStringLiteral("   ") + readyLine(l10n, readiness.of(no));
        if (local.task(no).status == "signed")
            texts.warnings << book_texts::alreadySigned.in(l10n).arg(qs(no));
    }
    return texts;
}

RequestTexts familiarisationRequestTexts(const PackageView &view, const BookLocalState &local,
                                         const std::optional<std::string> &voyage,
                                         const std::set<std::string> &ticked, const AppLocalizations &l10n)
{
    const QString lang = l10n.localeName();
    RequestTexts texts;
    std::set<std::string> taken;
    // Walking the package's items instead of the ticks gives package order without a sort.
    for (const Json *item : view.familiarisationItems(local.book())) {
        const std::string id = json::asText(json::member(*item, "id"));
        // The insert runs only for ticked ids and fails on a second occurrence, so an item listed
        // twice gives one key and one line.
        if (!ticked.contains(id) || !taken.insert(id).second)
            continue;
        texts.keys.push_back(id);
        texts.lines << qs(id) + u' ' + textIn(*item, lang);
        if (local.item(id, voyage).status == "signed")
            texts.warnings << book_texts::alreadySigned.in(l10n).arg(qs(id));
    }
    return texts;
}

// Items are taken from the package and their signatures from the local state for the given voyage,
// so the subtitle counts and the opening state can differ between voyages for the same book.
std::vector<FamSection> famSections(const BookLocalState &local, const std::optional<std::string> &voyage,
                                    const AppLocalizations &l10n)
{
    const QString lang = l10n.localeName();
    const std::string headingKey = l10n.isEstonian() ? "heading_et" : "heading_en";
    std::vector<FamSection> sections;
    for (const Json *section : local.view().familiarisationSections(local.book())) {
        const json::MapList items = json::mapItems(*section, "items");
        // An empty section is left out altogether, so the counts below always have at least one
        // item.
        if (items.empty())
            continue;
        const QString id = textAt(*section, "id");
        FamSection shown { .key = QStringLiteral("fam-%1-%2").arg(qs(local.book()), id),
                           .title = (id + u' ' + textIn(*section, lang).trimmed()).trimmed() };
        int signedCount = 0;
        // Starts as none for each section, so the first item with a non-empty heading shows it
        // even if the previous section ended with the same one.
        std::optional<QString> before;
        for (const Json *item : items) {
            const std::string itemId = json::asText(json::member(*item, "id"));
            if (local.item(itemId, voyage).status == "signed")
                ++signedCount;
            const Json *headingValue = json::member(*item, headingKey);
            std::optional<QString> heading;
            // A heading that is not a string stays none, and there is no fallback to the other
            // language.
            if (headingValue && headingValue->is_string())
                heading = qs(headingValue->get<std::string>());
            FamItem row { .id = qs(itemId), .text = textIn(*item, lang) };
            // Headings "A", "A", "B" are shown on the first and third items only.
            if (heading && !heading->isEmpty() && heading != before)
                row.heading = heading;
            // Updated for items without a heading as well: "A", none, "A" shows the heading twice,
            // because the gap ends the first run.
            before = heading;
            shown.items.push_back(std::move(row));
        }
        const int count = int(items.size());
        shown.subtitle = book_texts::sectionSigned.in(l10n).arg(signedCount).arg(count);
        // Opens while something is left to sign: 3 of 5 starts expanded, 5 of 5 starts folded.
        shown.expandedAtStart = signedCount < count;
        sections.push_back(std::move(shown));
    }
    return sections;
}

// A row counts once however many signs of confirmation it has: the flag, the status, or a non-null
// value in one of the three name members. The status is thus not needed when a name is there.
int chapterCount(const json::MapList &rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const Json *row) {
        if (json::isTrue(*row, "confirmed") || json::text(*row, "status") == "signed")
            return true;
        for (const char *name : { "signer_name", "rater_name", "confirmed_by_name" }) {
            const Json *value = json::member(*row, name);
            if (value && !value->is_null())
                return true;
        }
        return false;
    }));
}

// Has two forms. A book without forms gets five fixed summary lines that open nothing, present
// even when their lists are empty; a book with forms gets one tappable line for each accepted
// chapter, in the order the view gives them.
std::vector<ChapterLine> chapterLines(const PackageView &view, const std::string &book, const AppLocalizations &l10n)
{
    std::vector<ChapterLine> lines;
    if (!view.forms(book)) {
        const std::pair<const char *, const TextPair *> lists[] = {
            { "service", &book_texts::summaryService },   { "rows", &book_texts::summaryRows },
            { "assessments", &book_texts::summaryAssessments }, { "monthly", &book_texts::summaryMonthly },
            { "feedback", &book_texts::summaryFeedback },
        };
        for (const auto &[list, label] : lists) {
            const json::MapList rows = view.chapter(book, list);
            // The singular wording is chosen by the total, not by the confirmed count. Three rows
            // of which two are confirmed use the plural line, filled with the label, 3 and 2 in
            // that order.
            const TextPair &line = rows.size() == 1 ? book_texts::summaryLineOne : book_texts::summaryLine;
            lines.push_back({ .key = QStringLiteral("summary-") + QLatin1String(list),
                              .text = line.in(l10n).arg(label->in(l10n)).arg(rows.size()).arg(chapterCount(rows)) });
        }
        return lines;
    }
    // Chapters with a key outside this set are skipped, so a new kind of chapter stays hidden
    // until its key is added here.
    static const std::set<std::string, std::less<>> known { "personal",      "certificates", "particulars",
                                                            "service",       "review",       "confirmations",
                                                            "publications",  "colreg",       "steering",
                                                            "cargo",         "feedback",     "assessments" };
    static const std::set<std::string, std::less<>> recordForms { "personal", "certificates", "particulars" };
    const bool hasRecordForms = view.hasRecordForms(book);
    const QString lang = l10n.localeName();
    std::set<std::string> listed;
    for (const Json *chapter : view.formChapters(book)) {
        const Json *keyValue = json::member(*chapter, "key");
        // A chapter without a string key is passed over instead of failing the whole list.
        if (!keyValue || !keyValue->is_string())
            continue;
        const std::string key = keyValue->get<std::string>();
        // The insert comes last, so only a key that passed the other tests is recorded; of
        // chapters sharing a key, the first gives the line.
        if (!known.contains(key) || (recordForms.contains(key) && !hasRecordForms) || !listed.insert(key).second)
            continue;
        // Stricter than textIn: only a non-empty string counts as a title in the page's language,
        // so a number falls back to English. If English has no string either, the title is empty
        // and joined leaves the chapter's number alone.
        const Json *titleValue = json::member(*chapter, lang.toStdString());
        if (!titleValue || !titleValue->is_string() || titleValue->get<std::string>().empty())
            titleValue = json::member(*chapter, "en");
        const QString title = titleValue && titleValue->is_string() ? qs(titleValue->get<std::string>()) : QString();
        lines.push_back({ .key = QStringLiteral("chapter-") + qs(key),
                          .text = joined(textAt(*chapter, "no"), title, QStringLiteral(" ")),
                          .opens = true,
                          .chapter = key });
    }
    return lines;
}

} // namespace kelvora::book
