#pragma once

// What the officer registration page and the account PIN page give back to the signing flow.

#include <string>

namespace kelvora {

struct RegistrationResult
{
    // "officer:" and the uuid of the officer just stored on this device: its key among the
    // flow's officer choices.
    std::string officerKey = {};
    // The registration itself appended the signed "voyage.confirm" of the very voyage that the
    // pending request confirms: the request is done.
    bool alreadyConfirmed = false;

    bool operator==(const RegistrationResult &) const = default;
};

} // namespace kelvora
