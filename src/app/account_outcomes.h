#pragma once

// What the account operations of AppState end with; the screens put each into words.

#include <string_view>

namespace kelvora {

enum class SignInOutcome {
    // Signed in: the token and the account are stored.
    ok,
    // The server wants an authenticator or backup code; AppState::needsCode is set.
    needsCode,
    // The server refused the credentials; AppState::message holds its detail.
    wrong,
    // Too many attempts; AppState::message holds the server's detail.
    locked,
    // The account must first accept the terms of use on the web.
    terms,
    // The record book is active on another device.
    anotherDevice,
    // This device holds unsent data of another account; nothing was sent.
    otherAccount,
    // The server does not offer the offline interface.
    apiOff,
    // No connection to the server.
    network,
    // Any other server failure; AppState::message holds its detail.
    failed,
};

enum class MoveOutcome {
    // This device was released and wiped; the phase is moved.
    done,
    // Not every entry is acknowledged, so the log cannot be cleared.
    notSent,
    // Some own evidence files are not sent yet.
    filesNotSent,
    // Some entries are in conflict with the record book.
    refused,
    // No connection to the server.
    network,
    // Any other failure, a refused token too (then AppState::signInAgain is set).
    failed,
    // A move or a sign-out was already running; this call did nothing.
    busy,
};

std::string_view outcomeName(SignInOutcome outcome);
std::string_view outcomeName(MoveOutcome outcome);

} // namespace kelvora
