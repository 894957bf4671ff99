#pragma once

// The signing flow over the whole application in a screen harness: a package whose voyage
// "voyage-star" has Jaan Mets (user 77) with a cheap PIN verifier for "246810" and Peeter Kask
// without one, a request for the muster stations, and the flow's answer once it ends.

#include "signing/drafts.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "ui/signing/sign_flow_page.h"

#include <QPointer>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

inline constexpr const char *officerPin = "246810";
inline constexpr const char *metsKey = "user:77";

// The Argon2 verifier of officerPin at the lowest costs, made once for the whole run.
const std::string &cheapVerifier();

// The base package with Jaan Mets' verifier replaced by the cheap one.
nlohmann::ordered_json signingPackage();

// "muster.set" for "deck" with its two stations on the chosen day and voyage.
SignRequest musterRequest();

// The answers of a request's reason question, one per asking (the last repeats); the asking
// numbered `holdAt` (from 1) waits until release().
struct ReasonAnswers
{
    std::vector<bool> answers { false };
    int holdAt = 0;
    int asked = 0;
    std::shared_ptr<QPromise<std::optional<bool>>> held;

    void release(bool answer);
};

SignRequest::NeedsReason askWith(std::shared_ptr<ReasonAnswers> answers);

class SignFlowRun
{
public:
    // Starts the application, stores the package and puts a plain first page on the stack.
    explicit SignFlowRun(ScreenHarness &screen, const nlohmann::ordered_json &package = signingPackage());

    // Pushes the flow for the request through openSignFlow; today is the fixture clock's day.
    void open(SignRequest request, SignFlowParts parts = {});

    SignFlowPage *page() const;
    AppState &app() { return _screen.app().state(); }
    std::vector<StoredEntry> entries();
    // What openSignFlow gave; none while the flow runs.
    const std::optional<bool> &result() const { return *_result; }

    // Day → summary → officer list, settled.
    void toOfficers();
    // And on to the PIN step of the officer with this key.
    void toPin(const QString &officerKey = QString::fromLatin1(metsKey));
    // Types the PIN and presses "Sign"; waits until the check (and save) has ended.
    void sign(const QString &pin);

    ScreenHarness &screen() { return _screen; }

private:
    ScreenHarness &_screen;
    QPointer<QWidget> _first;
    std::shared_ptr<std::optional<bool>> _result = std::make_shared<std::optional<bool>>();
};

} // namespace kelvora::test
