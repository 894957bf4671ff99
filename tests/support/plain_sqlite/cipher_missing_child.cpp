// The store built on plain SQLite, without the codec, as on a system whose SQLite is not
// SQLCipher. Opens the database named by its argument and prints what came of it, and how
// often the key store was asked.

#include "db/app_database.h"
#include "db/database_errors.h"
#include "db/key_store.h"
#include "db/open_database.h"
#include "support/task_result.h"

#include <QCoreApplication>
#include <QString>

#include <sqlite3.h>

#include <iostream>
#include <optional>
#include <string>

// Plain SQLite has no codec; the store's keying step links against this instead, and must
// never be reached.
extern "C" int sqlite3_key(sqlite3 *, const void *, int)
{
    std::cout << "keyed\n";
    return SQLITE_ERROR;
}

namespace {

class CountingKeyStore final : public kelvora::SecureKeyStore
{
public:
    QCoro::Task<std::optional<std::string>> read() override
    {
        ++reads;
        co_return std::string(64, 'a');
    }
    QCoro::Task<void> write(std::string) override
    {
        ++writes;
        co_return;
    }

    int reads = 0;
    int writes = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    CountingKeyStore keys;
    int status = 0;
    try {
        kelvora::test::resultOf(kelvora::openAppDatabase(QString::fromLocal8Bit(argv[1]), keys));
        std::cout << "opened\n";
        status = 1;
    } catch (const std::exception &error) {
        std::cout << error.what() << "\n";
    }
    std::cout << "reads " << keys.reads << " writes " << keys.writes << "\n";
    return status;
}
