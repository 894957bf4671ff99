#pragma once

// The chapter screen of the book "deck" over the real application state and log, with a
// sea-service layout, a steering certificate layout and the base package's voyage
// "voyage-star" (signed on 2024-04-01). The signing flow is the test's: it records each
// request and, when told to, builds its draft for a chosen day and appends it to the real log.

#include "store/entry_log.h"
#include "app/app_state.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/chapters/chapter_screen.h"

#include <QDate>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

inline nlohmann::ordered_json serviceChapterPackage()
{
    nlohmann::ordered_json package = basePackage();
    package["books"]["deck"]["forms"] = nlohmann::ordered_json::parse(R"j({
        "chapters": [{"key": "service", "no": 2, "title": {"en": "Sea service", "et": "Meresõit"}},
                     {"key": "steering", "no": 5, "title": {"en": "Steering", "et": "Roolimine"},
                      "cert_en": {"title": "Steering certificate"}, "cert_et": {"title": "Roolitunnistus"}},
                     {"key": "confirmations", "no": 7, "title": {"en": "Monthly confirmations", "et": "Kuu kinnitused"}}],
        "service": {"columns": {"ship": {"en": "Ship (IMO)", "et": "Laev (IMO)"},
                                "power": {"en": "Main engine power (kW)", "et": "Peamasina võimsus (kW)"},
                                "position": {"en": "Position on board", "et": "Ametikoht pardal"},
                                "service": {"en": "Sea service", "et": "Merestaaž"},
                                "watch": {"en": "Watch-keeping service", "et": "Vahistaaž"}},
                    "position_default": "Deck cadet"},
        "rows": {"steering": {"minimums": {"compass_day": 10, "compass_night": 10, "sight": 5, "port": 5}},
                 "steering_cert": {"hours_unit": {"en": "h", "et": "h"}, "fields": [
                    {"key": "hours.compass_day", "no": 1, "en": "Gyro/magnetic compass, day", "et": "Güro-/magnetkompass, päeval"},
                    {"key": "hours.compass_night", "no": 2, "en": "Gyro/magnetic compass, night", "et": "Güro-/magnetkompass, öösel"},
                    {"key": "hours.sight", "no": 3, "en": "By sight", "et": "Nähtavuse järgi"},
                    {"key": "hours.port", "no": 4, "en": "Entering and leaving port", "et": "Sadamasse sisenemine ja väljumine"}]}}
    })j");
    return package;
}

class ChapterFixture
{
public:
    struct Signing
    {
        SignRequest request;
    };

    explicit ChapterFixture(const nlohmann::ordered_json &package = serviceChapterPackage(),
                            const QString &language = QStringLiteral("en"), ScreenHarness *harness = nullptr)
        : _own(harness ? nullptr : std::make_unique<ScreenHarness>(ScreenHarness::Options { .language = language }))
        , screen(harness ? *harness : *_own)
    {
        state = &screen.app().start();
        screen.app().signedIn();
        resultOf(screen.app().services().db->savePackage(package.dump(), screen.app().now));
        resultOf(state->refresh());
    }

    // Shown once the control of the key is visible: the screen has read the log. A key that
    // stays hidden waits for the settle limit and fails the test; no key: no wait.
    ChapterScreen *open(const std::string &chapter, const QString &ready)
    {
        ChapterScreenParts parts;
        screen.app().timeline.setNow(QDateTime(today, QTime(8, 0)));
        parts.sections = sections;
        parts.openSignFlow = [this](QWidget *, SignRequest request) -> QCoro::Task<bool> {
            return flow(this, std::move(request));
        };
        auto *page = new ChapterScreen(*state, "deck", chapter, std::move(parts));
        screen.stack().setFirstPage(page, page_name::chapter);
        if (!ready.isEmpty())
            screen.settle([&] {
            QWidget *shown = screen.find(ready);
            return shown && shown->isVisible();
        });
        return page;
    }

    // A control of the top page, shown or not.
    template<typename W = QWidget> W *child(const QString &key)
    {
        return screen.stack().top()->findChild<W *>(key);
    }

    std::vector<StoredEntry> entries() { return screen.app().services().log->all(); }

    std::unique_ptr<ScreenHarness> _own;
    ScreenHarness &screen;
    AppState *state = nullptr;
    // The computer's day when the screen opens.
    QDate today { 2024, 5, 1 };
    // Only these sections when given; all the installed ones otherwise.
    const ChapterSections *sections = nullptr;
    std::vector<SignRequest> requests;
    // The day the flow signs on; none: the flow is left without signing.
    std::optional<std::string> signOn;

private:
    static QCoro::Task<bool> flow(ChapterFixture *self, SignRequest request)
    {
        self->requests.push_back(request);
        if (!self->signOn)
            co_return false;
        const nlohmann::ordered_json signer = { { "user", 77 }, { "method", "offline_pin" } };
        EntryDraft draft = request.draft(*self->signOn, request.voyageUuid.value_or("voyage-star"), signer,
                                         "Jaan Mets", "", "");
        QCoro::Task<nlohmann::ordered_json> appending = self->screen.app().services().log->append(std::move(draft));
        co_await std::move(appending);
        co_return true;
    }
};

} // namespace kelvora::test
