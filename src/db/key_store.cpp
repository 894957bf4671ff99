#include "db/key_store.h"

#include "db/secret_items.h"
#include "db/wiped.h"

#include <QTimer>

#include <QCoro/QCoroSignal>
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

KeyStoreError failure(std::string_view what, const QKeychain::Job &job)
{
    return KeyStoreError(std::string(what) + ": " + errorName(job.error()) + " (" + job.errorString().toStdString()
                         + ")");
}

// The attributes under which QtKeychain keeps an item.
QMap<QString, QString> itemAttributes(const QString &service)
{
    const auto &name = SecretServiceKeyStore::itemName;
    return { { QStringLiteral("user"), QString::fromUtf8(name.data(), qsizetype(name.size())) },
             { QStringLiteral("server"), service } };
}

void prepare(QKeychain::Job &job)
{
    job.setAutoDelete(false);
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
    const SecretItem found = co_await unlockedSecretItem(itemAttributes(_service));

    auto job = std::make_unique<QKeychain::ReadPasswordJob>(_service);
    prepare(*job);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError: {
        // Shares the job's buffer, which becomes ours alone once the job is gone.
        QByteArray stored = job->binaryData();
        job.reset();
        const Wiped wiped(stored);
        co_return std::string(stored.constData(), std::size_t(stored.size()));
    }
    case QKeychain::EntryNotFound:
        if (found == SecretItem::absent)
            co_return std::nullopt;
        // Locked again, or deleted, since the service listed it: never a lost key.
        throw KeyStoreError("the secret service listed the database key but did not give it");
    default:
        throw failure("the secret service could not read the database key", *job);
    }
}

QCoro::Task<void> SecretServiceKeyStore::write(std::string key)
{
    const Wiped wipedKey(key);
    const auto job = std::make_unique<QKeychain::WritePasswordJob>(_service);
    prepare(*job);
    {
        QString text = QString::fromStdString(key);
        const Wiped wipedText(text);
        job->setTextData(text);
    }
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        throw failure("the secret service could not store the database key", *job);
}

} // namespace kelvora
