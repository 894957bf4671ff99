/*
 * Builds the start-up errors, each with its type name in what(); DatabaseOpenError also keeps the
 * bare text for message().
 */
#include "db/database_errors.h"

namespace kelvora {

DatabaseOpenError::DatabaseOpenError(std::string message)
    : std::runtime_error("DatabaseOpenError: " + message)
    , _message(std::move(message))
{ }

KeyLostError::KeyLostError()
    : std::runtime_error("KeyLostError: the database exists but its key is gone")
{ }

CipherMissingError::CipherMissingError()
    : std::runtime_error("CipherMissingError: SQLCipher is not available")
{ }

} // namespace kelvora
