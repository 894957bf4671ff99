/*
 * Builds the package and the request for signing tests and steers the flow page from its opening
 * to the end of a PIN check. The SignFlowRun constructor starts the application, signs in and
 * stores the package, after which open() can push the flow; toPin() goes through toOfficers(), and
 * sign() needs the PIN step. The flow's answer reaches the run through a shared optional, filled
 * by keepResult when the coroutine ends. askWith ties a request's reason question to a
 * ReasonAnswers that the test keeps hold of.
 */
#include "sign_flow_support.h"

#include "db/app_database.h"
#include "security/app_pin.h"
#include "support/task_result.h"
#include "ui/elements.h"

#include <QFuture>
#include <QLineEdit>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

namespace kelvora::test {

namespace {

// The parameters live in the coroutine's frame, so the shared optional stays alive even when the
// run is destroyed before the flow ends.
QCoro::Task<void> keepResult(QCoro::Task<bool> flow, std::shared_ptr<std::optional<bool>> result)
{
    *result = co_await std::move(flow);
}

QCoro::Task<std::optional<bool>> answer(std::shared_ptr<ReasonAnswers> answers)
{
    const int asking = ++answers->asked;
    // With holdAt at 0 this is never true, as askings count from 1. Otherwise the coroutine stays
    // suspended at co_await until release() finishes the promise.
    if (asking == answers->holdAt) {
        answers->held = std::make_shared<QPromise<std::optional<bool>>>();
        answers->held->start();
        QFuture<std::optional<bool>> future = answers->held->future();
        const std::optional<bool> given = co_await future;
        co_return given;
    }
    // Past the end the last answer repeats: with two answers, asking 5 takes index min(4, 1) = 1.
    // The list must hold at least one answer, since size() - 1 would wrap on an empty one.
    const std::size_t at = std::min<std::size_t>(std::size_t(asking - 1), answers->answers.size() - 1);
    co_return std::optional<bool>(answers->answers[at]);
}

} // namespace

// Needs the held asking to have begun, as `held` is null until then. The result goes in before
// finish(), so the waiting coroutine finds it on waking.
void ReasonAnswers::release(bool given)
{
    held->addResult(std::optional<bool>(given));
    held->finish();
}

SignRequest::NeedsReason askWith(std::shared_ptr<ReasonAnswers> answers)
{
    return [answers] { return answer(answers); };
}

const std::string &cheapVerifier()
{
    static const std::string verifier = resultOf(hashPin(officerPin, Argon2Costs { 8, 1, 1 }));
    return verifier;
}

nlohmann::ordered_json signingPackage()
{
    nlohmann::ordered_json package = basePackage();
    package["voyages"][0]["officers"][0]["pin_verifier"] = cheapVerifier();
    return package;
}

SignRequest musterRequest()
{
    SignRequest request;
    request.kind = "muster.set";
    request.book = deckBook;
    request.title = QStringLiteral("Muster stations");
    request.lines = { QStringLiteral("Lifeboat station: Boat 2"), QStringLiteral("Fire station: Bridge") };
    // Day, voyage and signer come from the flow; the stations repeat those in `lines` and have to
    // be changed together with them.
    request.buildDraft = [](const std::string &day, const std::string &voyage, const nlohmann::ordered_json &signer,
                            const std::string &, const std::string &) {
        return setMuster(deckBook, "Boat 2", "Bridge", voyage, day, signer, "5");
    };
    return request;
}

SignFlowRun::SignFlowRun(ScreenHarness &screen, const nlohmann::ordered_json &package)
    : _screen(screen)
{
    AppFixture &fixture = screen.app();
    fixture.start();
    fixture.signedIn();
    resultOf(fixture.services().db->savePackage(package.dump(), fixture.now));
    _first = new QWidget;
    screen.stack().setFirstPage(_first, QStringLiteral("first"));
}

void SignFlowRun::open(SignRequest request, SignFlowParts parts)
{
    QCoro::Task<bool> flow = openSignFlow(app(), _first, std::move(request), std::move(parts));
    // The returned task is not kept: the coroutine runs on by itself and leaves its answer in
    // _result.
    keepResult(std::move(flow), _result);
    // page() is null until a flow page is on top, so it is tested before loading().
    _screen.settle([&] { return page() && !page()->loading(); });
}

SignFlowPage *SignFlowRun::page() const
{
    return qobject_cast<SignFlowPage *>(_screen.stack().top());
}

std::vector<StoredEntry> SignFlowRun::entries()
{
    return _screen.app().services().log->all();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void SignFlowRun::toOfficers()
{
    ASSERT_TRUE(_screen.click(QStringLiteral("dayContinue")));
    ASSERT_TRUE(_screen.click(QStringLiteral("summaryContinue")));
    ASSERT_TRUE(_screen.settle([&] { return page()->step() == SignStep::officer && _screen.find(QStringLiteral("registerOfficer")); }));
}

void SignFlowRun::toPin(const QString &officerKey)
{
    toOfficers();
    ASSERT_TRUE(_screen.settle([&] { return _screen.find(QStringLiteral("officer-") + officerKey) != nullptr; }));
    ASSERT_TRUE(_screen.click(QStringLiteral("officer-") + officerKey));
    ASSERT_EQ(page()->step(), SignStep::pin);
}

void SignFlowRun::sign(const QString &pin)
{
    ASSERT_TRUE(_screen.type(QStringLiteral("officerPin"), pin));
    ASSERT_TRUE(_screen.click(QStringLiteral("signButton")));
    // No flow page on top also counts as finished, as there is then nothing left to be busy.
    ASSERT_TRUE(_screen.settle([&] { return !page() || !page()->busy(); }));
}

} // namespace kelvora::test
