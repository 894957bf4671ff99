/*
 * Signs in by registering this device with the server and storing the token it returns. signIn
 * handles the busy flag and the message around _signIn, which refuses a change of account while
 * entries are unsent, registers, and writes token, email and device id in one commit before it
 * updates the fields and the phase. A blocked device gets a new id from _renewDevice and one more
 * try. In both _signIn and _renewDevice the database is written before memory, so a run cut short
 * can be picked up from the stored marks.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "security/pin_guard.h"
#include "api/api_error.h"
#include "api/offline_api.h"
#include "sync/content_sync.h"
#include "sync/sync_runner.h"

#include <QString>

namespace kelvora {

namespace {

constexpr std::string_view deviceName = "Kelvora app (linux)";

std::string trimmed(const std::string &text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

std::string lowered(const std::string &text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

bool hasCode(const ApiError &error, std::string_view code)
{
    return error.code() && *error.code() == code;
}

// None: the device is blocked and may renew its id once and try again.
std::optional<SignInOutcome> outcomeOf(const ApiError &error, bool mayRenew)
{
    // Only a blocked device that may still renew gives an empty result; every other path names an
    // outcome.
    switch (error.kind()) {
    case ApiErrorKind::ApiOff:
        return SignInOutcome::apiOff;
    case ApiErrorKind::TooManyRequests:
        return SignInOutcome::locked;
    case ApiErrorKind::ConflictError:
        return SignInOutcome::anotherDevice;
    case ApiErrorKind::Forbidden:
        // The code tells the Forbidden answers apart. "blocked" leads to a renewal on the first
        // try and counts as wrong on the second.
        if (hasCode(error, "terms"))
            return SignInOutcome::terms;
        if (hasCode(error, "blocked") && mayRenew)
            return std::nullopt;
        return SignInOutcome::wrong;
    case ApiErrorKind::Unauthorized:
        return SignInOutcome::wrong;
    case ApiErrorKind::BadRequest:
        // BadRequest with "code" means that a sign-in code is wanted; _signIn then sets
        // _needsCode.
        return hasCode(error, "code") ? SignInOutcome::needsCode : SignInOutcome::wrong;
    case ApiErrorKind::NetworkError:
        return SignInOutcome::network;
    case ApiErrorKind::UnexpectedStatus:
    case ApiErrorKind::PayloadTooLarge:
    case ApiErrorKind::ServerError:
        return SignInOutcome::failed;
    }
    return SignInOutcome::failed;
}

// For the other outcomes the server's text is not kept, and _message stays as signIn reset it.
bool carriesDetail(SignInOutcome outcome)
{
    return outcome == SignInOutcome::wrong || outcome == SignInOutcome::locked || outcome == SignInOutcome::failed;
}

} // namespace

// Email and code are trimmed, while the password goes on exactly as typed. ApiErrors from the
// registration come back as an outcome; other exceptions are rethrown once _busy is lowered.
QCoro::Task<SignInOutcome> AppState::signIn(std::string email, std::string password, std::string code)
{
    QPointer<AppState> self(this);
    _busy = true;
    _message.reset();
    _changed();
    SignInOutcome outcome = SignInOutcome::failed;
    std::exception_ptr failure;
    try {
        QCoro::Task<SignInOutcome> signing = _signIn(trimmed(email), std::move(password), trimmed(code));
        outcome = co_await std::move(signing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _busy = false;
        _changed();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

// Expects an email that is already trimmed. Letter case makes no difference, and with no email
// stored there is no other account.
bool AppState::_otherAccount(const std::string &email)
{
    const std::optional<std::string> stored = _services->db->getMeta(meta::cadetEmail);
    return stored && lowered(trimmed(*stored)) != lowered(email);
}

QCoro::Task<SignInOutcome> AppState::_signIn(std::string email, std::string password, std::string code)
{
    QPointer<AppState> self(this);
    AppDatabase &db = *_services->db;
    // Anything of the old account still unsent would later go up under the new account's token.
    if (_otherAccount(email) && !_services->log->canClear())
        co_return SignInOutcome::otherAccount;
    // The mark can remain from a renewal that was cut short; the device then needs its id settled
    // before it registers.
    if (db.metaFlag(meta::blocked)) {
        QCoro::Task<void> renewing = _renewDevice();
        co_await std::move(renewing);
        if (!self)
            co_return SignInOutcome::failed;
    }

    // Runs twice at most: only an empty refusal reaches the continue, and with mayRenew false
    // outcomeOf gives none.
    for (bool mayRenew = true;; mayRenew = false) {
        // Asked for in each pass, because a renewal in between changes the id.
        QCoro::Task<std::string> ensuring = db.ensureDeviceUuid();
        const std::string device = co_await std::move(ensuring);
        if (!self)
            co_return SignInOutcome::failed;
        std::optional<RegisterResult> registered;
        std::optional<SignInOutcome> refused;
        std::string detail;
        try {
            QCoro::Task<RegisterResult> registering =
                _services->api->registerDevice(email, password, code, device, std::string(deviceName));
            registered = co_await std::move(registering);
        } catch (const ApiError &error) {
            refused = outcomeOf(error, mayRenew);
            detail = error.detail();
        }
        if (!self)
            co_return refused.value_or(SignInOutcome::failed);
        if (refused) {
            if (carriesDetail(*refused))
                _message = std::move(detail);
            if (refused == SignInOutcome::needsCode)
                _needsCode = true;
            co_return *refused;
        }
        // Neither a result nor a refusal: this is the blocked device that may renew.
        if (!registered) {
            QCoro::Task<void> renewing = _renewDevice();
            co_await std::move(renewing);
            if (!self)
                co_return SignInOutcome::failed;
            continue;
        }

        // Must be worked out before the block below overwrites the stored email, after which the
        // two would match.
        const bool accountChanged = _otherAccount(email);
        ContentSync &content = _services->runner->content();
        // One commit for all of it, so the new token is never stored beside the old account's
        // content. The lambda captures locals by reference, which holds because the task is
        // awaited in the same scope.
        QCoro::Task<void> storing = db.keep([&](bool) {
            if (accountChanged)
                db.clearContentNested();
            db.setMetaNested(meta::token, registered->token);
            db.setMetaNested(meta::tokenExpiresAt, std::to_string(registered->expiresAt));
            db.setMetaNested(meta::cadetEmail, email);
            db.setMetaNested(meta::registeredUuid, device);
            if (accountChanged)
                content.stop();
        });
        co_await std::move(storing);
        // The registration is stored by now, so the sign-in succeeded even if the object is gone.
        if (!self)
            co_return SignInOutcome::ok;
        if (accountChanged) {
            // A content pass that began before the commit must not bring the old account's back.
            content.stop();
            // Makes a _loadContent still waiting for the old account's content drop its result.
            ++_contentGeneration;
            _content.reset();
        }
        _cadetEmail = email;
        _needsCode = false;
        _signInAgain = false;
        // Signing in again from home stays there; from elsewhere the way leads through the PIN, to
        // be entered if one exists and otherwise to be set.
        if (_phase != Phase::home)
            _setPhase(_services->pinGuard->hasPin() ? Phase::locked : Phase::setPin);
        co_return SignInOutcome::ok;
    }
}

QCoro::Task<void> AppState::_renewDevice()
{
    QPointer<AppState> self(this);
    AppDatabase &db = *_services->db;
    // Marked first: a renewal cut short leaves the mark, and the next sign-in renews again.
    QCoro::Task<void> marking = db.setMeta(std::string(meta::blocked), "1");
    co_await std::move(marking);
    const std::optional<std::string> device = db.getMeta(meta::deviceUuid);
    const std::optional<std::string> registered = db.getMeta(meta::registeredUuid);
    // Both present and different: the id was renewed already and not yet registered.
    if (!device || !registered || *device == *registered) {
        QCoro::Task<std::string> renewing = db.renewDeviceUuid();
        co_await std::move(renewing);
    }
    // Blocked, released and switching belong to the old id and are removed together.
    QCoro::Task<void> unmarking = db.keep([&](bool) {
        db.deleteMetaNested(meta::blocked);
        db.deleteMetaNested(meta::released);
        db.deleteMetaNested(meta::switching);
    });
    co_await std::move(unmarking);
    if (!self)
        co_return;
    _blocked = false;
    _released = false;
    _switching = false;
}

} // namespace kelvora
