#pragma once

// What the task screen shows, as pure functions of one moment's package, content, log and
// test marks: the material of the task (its text, pictures, videos and links), the test
// section with the attempts made on this device, and whether the cadet may mark the task done.
// Every text of the content is plain text here; only the material's own text is markup, which
// MarkupView escapes.

#include "documents/content_view.h"
#include "signing/readiness.h"
#include "signing/tests_on_device.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;
class BookLocalState;

struct MaterialPicture
{
    QString kind = {}; // "shared" or "ship"
    std::int64_t id = 0;
    QString sha256 = {};
    QString caption = {};

    bool operator==(const MaterialPicture &) const = default;
};

// A video or a link: a tap opens the address outside the application.
struct MaterialTile
{
    bool video = false;
    QString title = {};
    QString url = {};
    // Under the title: the address (only when the title is not the address itself), then
    // "needs internet".
    QStringList subtitle = {};

    bool operator==(const MaterialTile &) const = default;
};

struct TaskMaterial
{
    // Markup, in the language in force.
    QString text = {};
    std::vector<MaterialPicture> pictures = {};
    std::vector<MaterialTile> tiles = {}; // the videos, then the links

    bool empty() const { return text.isEmpty() && pictures.empty() && tiles.empty(); }
    bool operator==(const TaskMaterial &) const = default;
};

// The material of the "shared" or "ship" map: the text under textKey with its language suffix,
// the pictures whose "id" is a whole number, the videos and the links. A "pictures", "videos"
// or "links" that is no list counts as empty, and items that are no maps are skipped. A map
// that is null or no map gives empty material.
TaskMaterial taskMaterial(const AppLocalizations &l10n, const nlohmann::ordered_json *map, std::string_view textKey,
                          const QString &pictureKind);

// "Practical task", "Knowledge", "Practical + knowledge"; none for any other type.
std::optional<QString> taskTypeLabel(const AppLocalizations &l10n, std::string_view taskType);
// The practical types need real practice aboard.
bool needsPractice(std::string_view taskType);

struct AttemptText
{
    QString key = {}; // the entry's uuid
    QString title = {};
    QString subtitle = {};

    bool operator==(const AttemptText &) const = default;
};

struct PassText
{
    bool passed = false;
    QString text = {};

    bool operator==(const PassText &) const = default;
};

struct TestSection
{
    // Nothing at all: no set, no COLREG map and no attempts.
    bool shown = false;
    QString heading = {};
    // With a well-formed set: "<q> questions, <p> right to pass.", the pass line and the start.
    std::optional<QString> countsLine = {};
    std::optional<PassText> pass = {};
    // With a COLREG map: "COLREG: <title>"; while open, its pass line and the practice lines;
    // else "Not open to cadets yet".
    std::optional<QString> colregLine = {};
    std::optional<PassText> colregPass = {};
    QStringList colregLines = {};
    // "needs internet" under the practice line, while open.
    std::optional<QString> colregNote = {};
    std::vector<AttemptText> attempts = {};

    bool operator==(const TestSection &) const = default;
};

// The task's test section. `set` is the parsed "test" map of the task content.
TestSection testSection(const AppLocalizations &l10n, const TestRule &rule, const std::optional<TaskContent> &task,
                        const std::optional<TestSet> &set, std::string_view book, std::string_view taskNo);

// The cadet may mark the task done: the book state carries done marks, the task has no test,
// and it is still open (not signed on the server or on this device). Throws what the package's
// rows throw.
bool offersDoneMark(const TaskReadiness &readiness, const BookLocalState &local, std::string_view taskNo);

} // namespace kelvora
