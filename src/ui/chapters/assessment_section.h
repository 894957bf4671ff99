#pragma once

// The assessments chapter: for every begun voyage of the book the cadet's own form (saved as a
// draft or signed with the app PIN) and the officer's form (signed through the signing flow).

#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "ui/chapters/chapter_section.h"
#include "ui/log_watch.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

class KeyedList;
class PlainLabel;

// The cadet's form of one voyage in edit.
struct KelvoraForm
{
    std::map<QString, QString> ratings = {};
    QString notes = {};
    QString studyGroup = {};
    bool dirty = false;
    // The payload last loaded, as JSON text; none at first.
    std::optional<std::string> loaded = {};
    bool loading = false;

    // Refills the form from the payload unless it is dirty or the payload is the one loaded.
    void load(const std::optional<nlohmann::ordered_json> &payload);
};

// An officer's form of one voyage in edit.
struct OfficerForm
{
    std::map<QString, QString> ratings = {};
    QString notes = {};
    QString error = {};

    void clear() { *this = OfficerForm(); }
};

class AssessmentSection : public ChapterSection
{
    Q_OBJECT

public:
    explicit AssessmentSection(ChapterFrame &frame, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

    bool saving() const { return _saving; }

private:
    struct Seen
    {
        nlohmann::ordered_json texts = nullptr;
        std::map<std::string, VoyageInfo, std::less<>> voyages = {};
        std::map<std::string, AssessmentView, std::less<>> views = {};
        QString lang = {};
    };

    void _showAll();
    void _show(QWidget *block, const std::string &uuid);
    QCoro::Task<void> _saveKelvora(std::string uuid, bool sign);
    QCoro::Task<std::optional<QString>> _askAppPin();
    void _signAssessment(const std::string &uuid);

    LogWatch _guard;
    Seen _seen;
    std::map<std::string, KelvoraForm, std::less<>> _kelvora;
    std::map<std::string, OfficerForm, std::less<>> _officer;
    bool _saving = false;
    PlainLabel *_empty;
    KeyedList *_blocks;
};

void addAssessmentSections(ChapterSections &sections);

} // namespace kelvora
