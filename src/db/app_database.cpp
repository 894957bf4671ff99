#include "db/app_database.h"

#include <openssl/crypto.h>

namespace kelvora {

AppDatabase::AppDatabase(sql::Database connection, std::unique_ptr<Reserve> reserve, const EvidenceKey &evidenceKey)
    : _connection(std::move(connection))
    , _reserve(std::move(reserve))
    , _evidenceKey(evidenceKey)
{ }

AppDatabase::~AppDatabase()
{
    OPENSSL_cleanse(_evidenceKey.data(), _evidenceKey.size());
}

QCoro::Task<void> AppDatabase::close()
{
    co_await _reserve->stop();
    _connection.close();
}

void AppDatabase::_requireOutermost() const
{
    if (keeping())
        throw std::logic_error("keep called inside a keep body: use keepNested");
}

void AppDatabase::_requireKeeping() const
{
    if (!keeping())
        throw std::logic_error("keepNested called outside a keep body: use keep");
}

// Nested levels are savepoints of one fixed name: SQLite stacks savepoints of the same name,
// and ROLLBACK TO and RELEASE take the innermost.
void AppDatabase::_begin()
{
    _connection.exec(_depth == 0 ? "BEGIN IMMEDIATE;" : R"(SAVEPOINT "keep";)");
    ++_depth;
}

void AppDatabase::_commit()
{
    _connection.exec(_depth == 1 ? "COMMIT;" : R"(RELEASE "keep";)");
    --_depth;
}

void AppDatabase::_abandon(std::exception_ptr failure)
{
    --_depth;
    // SQLite rolls the whole transaction back by itself after some errors (a full disk, an I/O
    // error); a ROLLBACK then would only fail.
    if (!_connection.inTransaction())
        std::rethrow_exception(failure);
    try {
        if (_depth == 0) {
            _connection.exec("ROLLBACK;");
        } else {
            _connection.exec(R"(ROLLBACK TO "keep";)");
            _connection.exec(R"(RELEASE "keep";)");
        }
    } catch (...) {
        throw CouldNotRollBack(failure, std::current_exception());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> AppDatabase::_giveUpReserve()
{
    _reserve->spend();
    co_await _reserve->ended();
}

} // namespace kelvora
