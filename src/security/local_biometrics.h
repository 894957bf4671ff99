#pragma once

// Biometric unlock. This desktop has no biometric sensor the application can use, so nothing
// is ever available and no proof of presence is ever given. An unlock counts only on
// authenticate's answer, never on available alone.

#include <QCoro/QCoroTask>

namespace kelvora {

class LocalBiometrics
{
public:
    virtual ~LocalBiometrics() = default;

    virtual QCoro::Task<bool> available() { co_return false; }
    // Answers at once, without showing anything.
    virtual QCoro::Task<bool> authenticate() { co_return false; }
};

} // namespace kelvora
