#include "db/key_store.h"

#include "db/app_database.h"
#include "db/database_errors.h"
#include "db/open_database.h"
#include "support/child_test.h"
#include "support/keyring.h"
#include "support/task_result.h"
#include "support/temp_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <regex>

namespace kelvora {
namespace {

using test::resultOf;

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Counts the writes that reach the real store and notes whether the database file existed
// at each.
class WatchedStore final : public SecureKeyStore
{
public:
    WatchedStore(SecureKeyStore &store, QString databasePath)
        : _store(store)
        , _databasePath(std::move(databasePath))
    { }

    QCoro::Task<std::optional<std::string>> read() override { return _store.read(); }
    QCoro::Task<void> write(std::string key) override
    {
        ++writes;
        fileExistedAtWrite = fileExistedAtWrite || QFileInfo::exists(_databasePath);
        return _store.write(std::move(key));
    }

    int writes = 0;
    bool fileExistedAtWrite = false;

private:
    SecureKeyStore &_store;
    QString _databasePath;
};

// A service name of its own for every run, so that runs never share an item; the item is
// deleted again afterwards.
class SecretService : public ::testing::Test
{
protected:
    void TearDown() override
    {
        QKeychain::DeletePasswordJob job(service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(QString::fromUtf8(SecretServiceKeyStore::itemName.data()));
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
    }

    const QString service = QStringLiteral("kelvora-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(SecretService, MissingItemReadsAsNoneAndAWriteReadsBack)
{
    SecretServiceKeyStore store(service);
    EXPECT_EQ(resultOf(store.read()), std::nullopt);

    resultOf(store.write(std::string(64, 'a')));
    resultOf(store.write(std::string(64, 'b')));

    EXPECT_EQ(resultOf(SecretServiceKeyStore(service).read()), std::string(64, 'b'));
}

TEST_F(SecretService, FirstStartStoresTheKeyThatLaterOpensUse)
{
    test::TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    SecretServiceKeyStore store(service);
    WatchedStore watched(store, path);

    auto db = resultOf(openAppDatabase(path, watched));
    resultOf(db->setMeta("lang", "et"));
    resultOf(db->close());
    db.reset();

    EXPECT_EQ(watched.writes, 1);
    EXPECT_FALSE(watched.fileExistedAtWrite);
    const std::optional<std::string> key = resultOf(SecretServiceKeyStore(service).read());
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f]{64}")));

    SecretServiceKeyStore again(service);
    WatchedStore watchedAgain(again, path);
    db = resultOf(openAppDatabase(path, watchedAgain));
    EXPECT_EQ(db->getMeta("lang"), "et");
    EXPECT_EQ(watchedAgain.writes, 0);
    resultOf(db->close());
}

// A keyring that was not unlocked at login holds the key all the same: the open must not take
// it for a lost key (nor make a new one), and must find the data once the keyring is unlocked.
TEST_F(SecretService, ALockedKeyringIsAKeyStoreErrorUntilUnlocked)
{
    test::TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    SecretServiceKeyStore store(service);
    auto db = resultOf(openAppDatabase(path, store));
    resultOf(db->setMeta("lang", "et"));
    resultOf(db->close());
    db.reset();
    const QByteArray digest = fileDigest(path);
    const QStringList files = QFileInfo(path).dir().entryList(QDir::Files);

    WatchedStore watched(store, path);
    {
        test::LockedKeyring keyring;
        ASSERT_TRUE(keyring.locked()) << keyring.error().toStdString();

        try {
            resultOf(openAppDatabase(path, watched));
            ADD_FAILURE() << "the database opened with the keyring locked";
        } catch (const KeyStoreError &error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr("the keyring is locked"));
        } catch (const std::exception &error) {
            ADD_FAILURE() << "the open failed with " << error.what();
        }
        EXPECT_EQ(watched.writes, 0);
        EXPECT_EQ(fileDigest(path), digest);
        EXPECT_EQ(QFileInfo(path).dir().entryList(QDir::Files), files);

        // An item that was never written is absent, locked keyring or not.
        const QString unused = service + QStringLiteral("-unused");
        EXPECT_EQ(resultOf(SecretServiceKeyStore(unused).read()), std::nullopt);

        ASSERT_TRUE(keyring.unlock()) << keyring.error().toStdString();
    }

    db = resultOf(openAppDatabase(path, watched));
    EXPECT_EQ(db->getMeta("lang"), "et");
    EXPECT_EQ(watched.writes, 0);
    resultOf(db->close());
}

// Without a session bus there is no secret service at all: that must not read as "no key",
// or start-up would show the key-lost screen (or, with a fallback, keep the key in a file).
TEST(SecretServiceAbsent, IsAKeyStoreErrorNotAKeyLoss)
{
    test::TempDatabase file;
    const QString path = QString::fromStdString(file.path());
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(4096, 'd'));
    }
    const QByteArray digest = fileDigest(path);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("KELVORA_TEST_DATABASE"), path);
    extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), file.dir());

    QString output;
    EXPECT_TRUE(test::runChildTest(
        QStringLiteral("SecretServiceChild.WithoutSessionBus"), &output, extra,
        { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY") }))
        << output.toStdString();
    EXPECT_EQ(fileDigest(path), digest);
    EXPECT_EQ(QFileInfo(path).dir().entryList(QDir::Files), QStringList({ QStringLiteral("kelvora.db") }));
}

TEST(SecretServiceChild, WithoutSessionBus)
{
    if (!test::runningAsChild())
        GTEST_SKIP() << "runs in its own process, started by SecretServiceAbsent.IsAKeyStoreErrorNotAKeyLoss";
    const QString path = qEnvironmentVariable("KELVORA_TEST_DATABASE");
    const QString service = QStringLiteral("kelvora-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretServiceKeyStore store(service);

    EXPECT_THROW(resultOf(store.read()), KeyStoreError);
    EXPECT_THROW(resultOf(store.write(std::string(64, 'a'))), KeyStoreError);
    EXPECT_THROW(resultOf(openAppDatabase(path, store)), KeyStoreError);
}

} // namespace
} // namespace kelvora
