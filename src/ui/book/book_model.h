#pragma once

// What the book screen shows, as pure functions of one moment's package view, local state,
// readiness and ticks: the task tree, the lock, the familiarisation sections, the chapter list
// and the texts of the two signing requests. The widgets only lay these out.

#include "documents/package_view.h"
#include "signing/book_state.h"
#include "signing/readiness.h"
#include "signing/voyages.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;

namespace book {

using Json = nlohmann::ordered_json;

// The value under the language code, else under "en", else ""; numbers in their decimal form.
QString textIn(const Json &map, QStringView lang);

struct TreeNode
{
    enum class Kind { part, function, competence, group, task };

    Kind kind = Kind::part;
    // Unique among the tree's tiles, stable while the structure stays; a task's is its number.
    QString key = {};
    QString title = {};
    // The task map, for task nodes; it points into the package the view holds.
    const Json *task = nullptr;
    std::vector<TreeNode> children = {};
};

// Parts > functions > competences > groups > tasks of the book. A group with an empty text is
// no node of its own: its tasks stand under the competence. Throws json::DocumentError as the
// view does for a book of the wrong shape.
std::vector<TreeNode> bookTree(const PackageView &view, const std::string &book, QStringView lang);

// Every task node of the tree, in structure order.
std::vector<const TreeNode *> taskNodes(const std::vector<TreeNode> &tree);

// The remembered book when the package has it, else none without books, else the cadet's book.
std::optional<std::string> chosenBook(const PackageView &view, const std::optional<std::string> &remembered);

// The active voyage's uuid when its book is this book or empty.
std::optional<std::string> currentVoyage(const std::vector<VoyageInfo> &voyages, const std::string &book,
                                         std::string_view day);

// Ticking tasks is open: no current voyage, or the familiarisation of its ship is complete.
bool tasksOpen(const BookLocalState &local, const std::optional<std::string> &voyage);

// Folding the familiarisation: a current voyage, at least one item, every item and the muster
// (when the book has one) signed on it.
bool famComplete(const BookLocalState &local, const std::optional<std::string> &voyage);

// The open tasks whose test passed or that the cadet marked done, in structure order.
std::vector<std::string> completedOpenTasks(const std::vector<TreeNode> &tree, const BookLocalState &local,
                                            const TaskReadiness &readiness);

struct RequestTexts
{
    // Task numbers or item ids, in the order they are signed.
    std::vector<std::string> keys = {};
    QStringList lines = {};
    QStringList warnings = {};
};

// The ticked numbers in the order of the title map, numbers it lacks last (among themselves in
// text order); two lines per number, its title and its readiness; a warning per signed task.
RequestTexts taskRequestTexts(const PackageView &view, const BookLocalState &local, const TaskReadiness &readiness,
                              const std::set<std::string> &ticked, const AppLocalizations &l10n);

// The ticked items the package still lists, in package order, each once.
RequestTexts familiarisationRequestTexts(const PackageView &view, const BookLocalState &local,
                                         const std::optional<std::string> &voyage,
                                         const std::set<std::string> &ticked, const AppLocalizations &l10n);

struct FamItem
{
    QString id = {};
    // Shown above the item: its heading differs from the one of the item before.
    std::optional<QString> heading = {};
    QString text = {};
};

struct FamSection
{
    QString key = {};
    QString title = {};
    QString subtitle = {};
    bool expandedAtStart = false;
    std::vector<FamItem> items = {};
};

// The sections with items, in the order of their ids as text.
std::vector<FamSection> famSections(const BookLocalState &local, const std::optional<std::string> &voyage,
                                    const AppLocalizations &l10n);

struct ChapterLine
{
    // "chapter-" and the chapter's key, or "summary-" and the book-state list.
    QString key = {};
    QString text = {};
    bool opens = false;
    // The chapter key the tap opens.
    std::string chapter = {};
};

// The maps of a book-state list that are signed or confirmed.
int chapterCount(const json::MapList &rows);

std::vector<ChapterLine> chapterLines(const PackageView &view, const std::string &book, const AppLocalizations &l10n);

} // namespace book
} // namespace kelvora
