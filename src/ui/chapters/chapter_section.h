#pragma once

// How the chapter screen hosts its sections. The screen (the frame) owns one section widget per
// maker registered for its chapter key, made once for the life of the page, so that a section
// keeps its inputs (a comment being typed, ticked items) across every update. On each update the
// frame builds a ChapterContext from the current package and the entry log read last and hands
// it to every section's refresh(). A refresh that throws puts the frame's "cannot be shown" line
// in that section's place; the other sections and the rest of the screen go on working.
//
// A section file adds its makers in one function, called from chapter_section_list.cpp:
//
//   void addReviewSections(ChapterSections &sections)
//   {
//       sections.add("review", [](ChapterFrame &frame) { return new ReviewSection(frame); });
//   }
//
// A key without a maker shows "No rows.".

#include "documents/package_view.h"
#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "store/entry_log.h"
#include "ui/signing/sign_request.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPushButton;

namespace kelvora {

class AppLocalizations;
class AppState;
struct TextPair;

// What one update of the chapter screen reads: everything is current for this update only and
// must not be kept past refresh().
struct ChapterContext
{
    const PackageView &package;
    // The chapter's item of the book's form chapters (the first with the key), else an empty map.
    const nlohmann::ordered_json &chapterEntry;
    // The log as the screen's LogWatch read it last, in log order.
    const std::vector<StoredEntry> &entries;
    const ChapterState &state;
    const AppLocalizations &l10n;
    // "et" or "en".
    QString lang;
};

// First and last day of a voyage as a sign request takes them.
struct DayRange
{
    std::optional<std::string> first = {};
    std::optional<std::string> last = {};

    bool operator==(const DayRange &) const = default;
};

// The operations of the chapter screen that its sections use. All of them read the screen's book.
class ChapterFrame
{
public:
    // Builds a form page; the page ends with pushForResult<bool>: true when it wrote an entry.
    using PageBuilder = std::function<QWidget *()>;

    virtual ~ChapterFrame() = default;

    virtual AppState &app() const = 0;
    virtual const std::string &book() const = 0;
    virtual const std::string &chapterKey() const = 0;
    // The widget the sections sit in: the context of dialogs, pages and messages.
    virtual QWidget *screen() = 0;

    // The chapter's number and title, the empty ones left out, joined by a blank: the title of
    // every sign request of the chapter.
    virtual QString title(const PackageView &package, QStringView lang) const = 0;
    // The book version of the package the application holds now; "" without one.
    virtual std::string version() const = 0;
    // Today's local day, "YYYY-MM-DD".
    virtual std::string today() const = 0;
    // The voyage's sign-on (none when empty) to today; without toToday, an actual sign-off (else
    // a new-ship end) before today ends the range there.
    virtual DayRange voyageRange(const VoyageInfo &voyage, bool toToday = false) const = 0;

    // Opens the signing flow for the request, one flow at a time; nothing while the app needs an
    // update. onSaved runs after a saved entry while the screen is still shown, before the
    // screen re-reads the log. Never throws.
    virtual void sign(SignRequest request, std::function<void()> onSaved = {}) = 0;
    // Pushes the page the builder makes, one page at a time; "Saved" when it wrote an entry.
    virtual void openPage(PageBuilder builder) = 0;
    // Asks the screen for one more update (e.g. after an input changed what a section shows).
    virtual void refreshSoon() = 0;
};

// The day, unless `other` is given and the day is not after it: then `other`. Keeps a first
// day from lying before a voyage's sign-on.
std::string later(const std::string &day, const std::optional<std::string> &other);

// An outlined button with a pen icon and the label, aligned to the start of its line, named by
// the control key. Always enabled: the frame's sign() guards against double use.
QPushButton *officerButton(const QString &controlKey, const TextPair &label, std::function<void()> action,
                           QWidget *parent);
// A new label for a button that officerButton made.
void setOfficerLabel(QPushButton *button, const TextPair &label);

class ChapterSection : public QWidget
{
    Q_OBJECT

public:
    explicit ChapterSection(ChapterFrame &frame, QWidget *parent = nullptr);

    // Reads what it shows from the context and updates its widgets in place. May throw on
    // package data it cannot read; the frame then shows its fallback line in its place.
    virtual void refresh(const ChapterContext &context) = 0;

protected:
    ChapterFrame &frame() const { return _frame; }

private:
    ChapterFrame &_frame;
};

// The makers of sections by chapter key. Several makers of one key show in the order of their
// place, then of their adding.
class ChapterSections
{
public:
    using Maker = std::function<ChapterSection *(ChapterFrame &frame)>;

    void add(std::string key, Maker make, int place = 0);
    std::vector<Maker> makersFor(std::string_view key) const;

    // Every section file's makers (chapter_section_list.cpp).
    static const ChapterSections &installed();

private:
    struct Item
    {
        std::string key;
        Maker make;
        int place;
    };
    std::vector<Item> _items;
};

} // namespace kelvora
