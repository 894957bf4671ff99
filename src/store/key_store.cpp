/*
 * Keeps the database key as one text entry in the secret service, through QtKeychain. Reading and
 * writing take the same path: a job is set up by prepare(), started and awaited by run(), and then
 * asked for its error. A missing entry is an ordinary answer to a read; the other errors become a
 * KeyStoreError.
 */
#include "store/key_store.h"

#include <QTimer>

#include <QCoro/QCoroSignal>
#include <openssl/crypto.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace kelvora {

namespace {

std::string errorName(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return "no error";
    case QKeychain::EntryNotFound:
        return "entry not found";
    case QKeychain::CouldNotDeleteEntry:
        return "could not delete the entry";
    case QKeychain::AccessDeniedByUser:
        return "access denied by the user";
    case QKeychain::AccessDenied:
        return "access denied";
    case QKeychain::NoBackendAvailable:
        return "no secret service available";
    case QKeychain::NotImplemented:
        return "not implemented";
    case QKeychain::OtherError:
        break;
    }
    return "other error";
}

// A denied write reads "KeyStoreError: the secret service could not store the database key: access
// denied (...)", with the backend's own message in the brackets.
KeyStoreError failure(std::string_view what, const QKeychain::Job &job)
{
    return KeyStoreError(std::string(what) + ": " + errorName(job.error()) + " (" + job.errorString().toStdString()
                         + ")");
}

void prepare(QKeychain::Job &job)
{
    // The callers hold the job in a unique_ptr, so QtKeychain must not delete it as well.
    job.setAutoDelete(false);
    // With no secret service the job has to fail; the fallback would keep the key in plain text.
    job.setInsecureFallback(false);
    job.setKey(QString::fromUtf8(SecretServiceKeyStore::itemName.data(), SecretServiceKeyStore::itemName.size()));
}

// A job that fails at once emits finished inside start(); starting it from the event loop,
// once this coroutine waits for the signal, keeps that signal from being missed. The caller
// owns the job, so it cannot be deleted before it finishes.
QCoro::Task<void> run(QKeychain::Job &job)
{
    QTimer::singleShot(0, &job, &QKeychain::Job::start);
    co_await qCoro(&job, &QKeychain::Job::finished);
}

} // namespace

KeyStoreError::KeyStoreError(const std::string &detail)
    : std::runtime_error("KeyStoreError: " + detail)
{ }

SecretServiceKeyStore::SecretServiceKeyStore(QString service)
    : _service(std::move(service))
{ }

QCoro::Task<std::optional<std::string>> SecretServiceKeyStore::read()
{
    const auto job = std::make_unique<QKeychain::ReadPasswordJob>(_service);
    prepare(*job);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData().toStdString();
    // Told apart from a failure, so that an unreachable secret service is not taken for a key that
    // was never stored.
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        throw failure("the secret service could not read the database key", *job);
    }
}

QCoro::Task<void> SecretServiceKeyStore::write(std::string key)
{
    const auto job = std::make_unique<QKeychain::WritePasswordJob>(_service);
    prepare(*job);
    job->setTextData(QString::fromStdString(key));
    // Only after the job has its own copy, or zeros would be stored.
    OPENSSL_cleanse(key.data(), key.size());
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        throw failure("the secret service could not store the database key", *job);
}

} // namespace kelvora
