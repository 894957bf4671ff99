#pragma once

// The three ways opening the database fails that start-up tells apart: a lost key shows the
// key-lost screen, the other two the start-up error view.

#include <stdexcept>
#include <string>

namespace kelvora {

class DatabaseOpenError : public std::runtime_error
{
public:
    // `message` must already have the key taken out (redactKey).
    explicit DatabaseOpenError(std::string message);

    const std::string &message() const noexcept { return _message; }

private:
    std::string _message;
};

class KeyLostError : public std::runtime_error
{
public:
    KeyLostError();
};

class CipherMissingError : public std::runtime_error
{
public:
    CipherMissingError();
};

} // namespace kelvora
