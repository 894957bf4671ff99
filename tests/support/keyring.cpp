/*
 * Locks and unlocks the session's keyring through blocking D-Bus calls. The constructor finds the
 * default collection's path and asks the service to lock it; unlock() opens a session, then sends
 * the password in a Secret bound to that session. Each step keeps its reply's error in `_error`,
 * and `_locked` tells the destructor whether there is still something to unlock.
 */
#include "support/keyring.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QVariant>

namespace kelvora::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// gnome-keyring's own way to unlock a collection with its password, without a prompt.
const QString kPasswordInterface = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");

// The Secret Service's secret structure, (oayays) on the bus. The streaming operators must write
// and read the fields in this order, since D-Bus matches structures by position and type.
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &out, const Secret &secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, Secret &secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

} // namespace
} // namespace kelvora::test

Q_DECLARE_METATYPE(kelvora::test::Secret)

namespace kelvora::test {

namespace {

QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QList<QVariant> &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message);
}

// Empty when the reply is no error, which is what the callers test for.
QString failure(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() + QStringLiteral(": ") + reply.errorMessage()
                                                      : QString();
}

} // namespace

LockedKeyring::LockedKeyring()
{
    // QtDBus can marshal a Secret inside a QVariant only once its type is registered, so this
    // comes before unlock() can send one.
    qDBusRegisterMetaType<Secret>();
    const QDBusMessage alias = call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"),
                                    { QStringLiteral("default") });
    _error = failure(alias);
    if (!_error.isEmpty())
        return;
    _collection = qdbus_cast<QDBusObjectPath>(alias.arguments().value(0)).path();
    const QList<QDBusObjectPath> collections { QDBusObjectPath(_collection) };
    const QDBusMessage lock
        = call(kServicePath, kServiceInterface, QStringLiteral("Lock"), { QVariant::fromValue(collections) });
    _error = failure(lock);
    // A reply without an error is not enough: Lock returns the objects it locked at once and
    // leaves out those that need a prompt, so the list must hold exactly this collection.
    _locked = _error.isEmpty() && qdbus_cast<QList<QDBusObjectPath>>(lock.arguments().value(0)) == collections;
    if (!_locked && _error.isEmpty())
        _error = QStringLiteral("the service did not lock ") + _collection;
}

LockedKeyring::~LockedKeyring()
{
    if (_locked)
        unlock();
}

bool LockedKeyring::unlock()
{
    const QDBusMessage session = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                      { QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())) });
    _error = failure(session);
    // `_locked` is left as it was, so after a failed session the destructor tries again.
    if (!_error.isEmpty())
        return false;
    // The reply holds the session's output first and its path second, hence index 1.
    const Secret password { qdbus_cast<QDBusObjectPath>(session.arguments().value(1)), {},
                            qgetenv("KELVORA_TEST_KEYRING_PASSWORD"), QStringLiteral("text/plain") };
    const QDBusMessage unlocked = call(kServicePath, kPasswordInterface, QStringLiteral("UnlockWithMasterPassword"),
                                       { QVariant::fromValue(QDBusObjectPath(_collection)),
                                         QVariant::fromValue(password) });
    _error = failure(unlocked);
    _locked = !_error.isEmpty();
    return !_locked;
}

} // namespace kelvora::test
