#pragma once

// The cadet's record book: the task tree of the chosen book, selection and signing of ticked
// tasks, the familiarisation of the current voyage's ship with its muster stations, and the
// book's other chapters.

#include "documents/package_view.h"
#include "evidence/evidence_store.h"
#include "signing/book_state.h"
#include "signing/readiness.h"
#include "signing/test_mark.h"
#include "ui/book/book_model.h"
#include "ui/book/book_row.h"
#include "ui/log_watch.h"
#include "ui/page_stack.h"
#include "ui/signing/sign_request.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kelvora {

class AppState;
class ExpandableTile;
class FilledButton;
class KeyedList;
class PlainLabel;


// The pages the book screen opens; each gives a new page widget.
struct BookPages
{
    std::function<QWidget *(const std::string &book, const std::string &taskNo)> task;
    std::function<QWidget *(const std::string &book, const std::string &chapter)> chapter;
    std::function<QWidget *(const std::string &book, const QString &bookTitle)> printout;
};

// What one update derives from the package and the log, shared by every row it shows.
struct BookSnapshot
{
    PackageView view;
    std::optional<std::string> book;
    std::vector<std::string> bookKeys;
    // None when the book's data could not be read; the sections that need it say so.
    std::optional<BookLocalState> local;
    std::optional<TaskReadiness> readiness;
    std::optional<std::string> voyage;
    bool tasksOpen = true;
    std::vector<book::TreeNode> tree;
    bool treeReadable = false;
};

// The derivation of one update: one local state, one readiness and the tree of the chosen book.
// Never throws: a part that cannot be read is left out, and its section says so.
std::shared_ptr<const BookSnapshot> deriveBookSnapshot(const PackageView &view, const std::vector<StoredEntry> &entries,
                                                       const std::optional<ContentView> &content,
                                                       const std::map<std::string, TestMark> &marks,
                                                       const std::optional<std::string> &remembered,
                                                       const std::string &today, const QString &lang);

class BookScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    struct Options
    {
        OpenSignFlow openSignFlow = {};
        BookPages pages = {};
    };

    BookScreen(AppState &app, Options options, QWidget *parent = nullptr);
    ~BookScreen() override;

    QWidget *firstFocus() const override;

    // Re-derives what the screen shows from the log read last and shows it.
    void refresh();

    // The book shown: the one chosen when the package has it, else the cadet's.
    std::optional<std::string> book() const { return _snapshot ? _snapshot->book : std::nullopt; }
    bool selectionMode() const { return _selectionMode; }
    bool onlyCompleted() const { return _onlyCompleted; }
    const std::set<std::string> &tickedTasks() const { return _tickedTasks; }
    const std::set<std::string> &tickedItems() const { return _tickedItems; }
    const std::shared_ptr<const BookSnapshot> &snapshot() const { return _snapshot; }
    QScrollArea *scrollArea() const { return _scroll; }

private:
    static QCoro::Task<LogWatch::Apply> _loadMore(QPointer<BookScreen> screen, AppDatabase *db, EvidenceStore *store);

    void _derive();
    void _show();
    using Snapshot = std::shared_ptr<const BookSnapshot>;
    void _showTree(const Snapshot &snap);
    void _fillTree(KeyedList &children, const Snapshot &snap, const std::vector<book::TreeNode> &nodes);
    void _showFlat(const Snapshot &snap);
    void _showFamiliarisation(const Snapshot &snap);
    void _fillFamiliarisation(KeyedList &list, const Snapshot &snap, bool withHeading);
    void _showChapters(const Snapshot &snap);
    book::RowData _taskRow(const BookSnapshot &snap, const book::TreeNode &task) const;
    void _showRow(book::BookRow *row, const book::RowData &data, bool task);
    void changeEvent(QEvent *event) override;

    void _flipSelection();
    void _chooseBook(const std::string &book);
    void _setOnlyCompleted(bool on);
    void _toggle(std::set<std::string> &set, std::set<std::string> &other, const std::string &key, bool ticked);
    void _clearSelection();
    void _signSelected();
    void _signMuster();
    void _openTask(std::string book, std::string taskNo);
    void _openChapter(const std::string &chapter);
    void _openPrintout();
    QCoro::Task<void> _open(SignRequest request, std::function<void()> onSaved);
    void _start(QCoro::Task<void> task);

    AppState &_app;
    Options _options;
    LogWatch _watch;
    std::shared_ptr<const nlohmann::ordered_json> _package;
    std::optional<PackageView> _view;
    std::shared_ptr<const BookSnapshot> _snapshot;

    std::optional<std::string> _chosenBook;
    bool _selectionMode = false;
    std::set<std::string> _tickedTasks;
    std::set<std::string> _tickedItems;
    QString _boatStation;
    QString _fireStation;
    bool _musterError = false;
    bool _onlyCompleted = false;
    std::map<std::string, TestMark> _marks;
    EvidenceRows _evidenceRows;

    PlainLabel *_title;
    QPushButton *_selectButton;
    QPushButton *_filterChip;
    QWidget *_lockBanner;
    PlainLabel *_lockText;
    QScrollArea *_scroll;
    PlainLabel *_noBook;
    QWidget *_list;
    KeyedList *_chooser;
    PlainLabel *_bookTitle;
    QAbstractButton *_printout;
    KeyedList *_tree;
    PlainLabel *_treeError;
    KeyedList *_flat;
    KeyedList *_familiarisation;
    PlainLabel *_otherChapters;
    KeyedList *_chapters;
    FilledButton *_signButton;
};

// Whether the two stations may be signed: both non-empty and at most 100 characters, trimmed.
bool musterStationsValid(const QString &boat, const QString &fire);

} // namespace kelvora
