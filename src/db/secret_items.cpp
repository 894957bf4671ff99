#include "db/secret_items.h"

#include "db/key_store.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QVariant>

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>

#include <optional>
#include <string>
#include <utility>

namespace kelvora {

namespace {

using Attributes = QMap<QString, QString>;
using Paths = QList<QDBusObjectPath>;

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// An unlock that needs no prompt names this path instead of a prompt.
const QString kNoPrompt = QStringLiteral("/");
const QString kSearchItems = QStringLiteral("SearchItems");
const QString kUnlock = QStringLiteral("Unlock");
const QString kPrompt = QStringLiteral("Prompt");
constexpr const char *kSearchSignature = "aoao";
constexpr const char *kUnlockSignature = "aoo";

KeyStoreError lockedError()
{
    return KeyStoreError("the keyring is locked");
}

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

// The answer of one method of the service, refused unless its arguments have `signature`: an
// answer of another form must never read as "no such item".
QCoro::Task<QList<QVariant>> call(QString path, QString interface, QString method, QList<QVariant> arguments,
                                  const char *signature)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = bus().asyncCall(message);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw KeyStoreError("the secret service did not answer " + method.toStdString() + ": "
                            + reply.errorName().toStdString() + " (" + reply.errorMessage().toStdString() + ")");
    if (signature && reply.signature() != QLatin1String(signature))
        throw KeyStoreError("the secret service answered " + method.toStdString() + " in a form it does not have");
    co_return reply.arguments();
}

struct Found
{
    Paths unlocked;
    Paths locked;
};

QCoro::Task<Found> search(const Attributes &attributes)
{
    // GCC 12 cannot keep a braced list alive across co_await: the arguments are built first.
    QList<QVariant> arguments;
    arguments.append(QVariant::fromValue(attributes));
    const QList<QVariant> out
        = co_await call(kServicePath, kServiceInterface, kSearchItems, std::move(arguments), kSearchSignature);
    co_return Found { qdbus_cast<Paths>(out[0]), qdbus_cast<Paths>(out[1]) };
}

// Waits for the service's prompt to complete. A service that leaves the bus meanwhile counts
// as a dismissed prompt, so the wait always ends.
class PromptWatch : public QObject
{
    Q_OBJECT

public:
    explicit PromptWatch(const QString &prompt)
        : _serviceGone(kService, bus(), QDBusServiceWatcher::WatchForUnregistration)
    {
        // Qt DBus connects bus signals by signature only.
        _connected = bus().connect(kService, prompt, kPromptInterface, QStringLiteral("Completed"), this,
                                   SLOT(_completed(bool, QDBusVariant)));
        QObject::connect(&_serviceGone, &QDBusServiceWatcher::serviceUnregistered, this, [this] { _finish(true); });
    }

    bool connected() const { return _connected; }
    const std::optional<bool> &dismissed() const { return _dismissed; }

Q_SIGNALS:
    void finished();

private Q_SLOTS:
    void _completed(bool dismissed, const QDBusVariant &) { _finish(dismissed); }

private:
    void _finish(bool dismissed)
    {
        if (_dismissed)
            return;
        _dismissed = dismissed;
        Q_EMIT finished();
    }

    QDBusServiceWatcher _serviceGone;
    bool _connected = false;
    std::optional<bool> _dismissed;
};

QCoro::Task<void> unlock(const Paths &locked)
{
    QList<QVariant> arguments;
    arguments.append(QVariant::fromValue(locked));
    const QList<QVariant> out
        = co_await call(kServicePath, kServiceInterface, kUnlock, std::move(arguments), kUnlockSignature);
    const QString prompt = qdbus_cast<QDBusObjectPath>(out[1]).path();
    if (prompt == kNoPrompt)
        co_return;
    PromptWatch watch(prompt);
    if (!watch.connected())
        throw lockedError();
    // The prompt's window belongs to no window of ours: the key is read before any is shown.
    QList<QVariant> windowId;
    windowId.append(QString());
    co_await call(prompt, kPromptInterface, kPrompt, std::move(windowId), nullptr);
    if (!watch.dismissed())
        co_await qCoro(&watch, &PromptWatch::finished);
    if (*watch.dismissed())
        throw lockedError();
}

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Attributes>();
        qDBusRegisterMetaType<Paths>();
        return true;
    }();
    (void)registered;
}

} // namespace

QCoro::Task<SecretItem> unlockedSecretItem(QMap<QString, QString> attributes)
{
    registerTypes();
    if (!bus().isConnected())
        throw KeyStoreError("no secret service: the session bus is not reachable");
    Found found = co_await search(attributes);
    if (found.unlocked.isEmpty() && !found.locked.isEmpty()) {
        co_await unlock(found.locked);
        found = co_await search(attributes);
    }
    if (!found.unlocked.isEmpty())
        co_return SecretItem::unlocked;
    if (!found.locked.isEmpty())
        throw lockedError();
    co_return SecretItem::absent;
}

} // namespace kelvora

#include "secret_items.moc"
