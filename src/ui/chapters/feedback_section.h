#pragma once

// The feedback chapter: the book's assignments with who has signed feedback on each, and the
// officer's button that opens the feedback page and then the signing flow.

#include "signing/chapter_state.h"
#include "signing/voyages.h"
#include "ui/chapters/chapter_section.h"
#include "ui/log_watch.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <map>
#include <string>
#include <vector>

namespace kelvora {

class KeyedList;
class PlainLabel;

class FeedbackSection : public ChapterSection
{
    Q_OBJECT

public:
    explicit FeedbackSection(ChapterFrame &frame, QWidget *parent = nullptr);

    void refresh(const ChapterContext &context) override;

private:
    QCoro::Task<void> _signFeedback(std::string id);

    // A copy of what the last refresh read, for the button pressed later.
    struct Seen
    {
        nlohmann::ordered_json form = nlohmann::ordered_json::object();
        QString title = {};
        std::vector<VoyageInfo> voyages = {};
        std::map<std::string, FeedbackView, std::less<>> views = {};
    };

    LogWatch _guard;
    Seen _seen;
    bool _pageOpen = false;
    PlainLabel *_empty;
    KeyedList *_lines;
};

void addFeedbackSections(ChapterSections &sections);

} // namespace kelvora
