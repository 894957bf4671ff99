#pragma once

#include <QString>

namespace kelvora::test {

// Locks the secret service's default collection (the one the key store writes to) for its
// lifetime, as a keyring that was not unlocked at login, and unlocks it again at the end
// without a prompt, with the password that scripts/test gave the throw-away keyring.
class LockedKeyring
{
public:
    LockedKeyring();
    ~LockedKeyring();
    LockedKeyring(const LockedKeyring &) = delete;
    LockedKeyring &operator=(const LockedKeyring &) = delete;

    // False when the collection could not be locked; `error` then says why.
    bool locked() const { return _locked; }
    const QString &error() const { return _error; }

    // Unlocks before the end of the lifetime; true when it did.
    bool unlock();

private:
    QString _collection;
    bool _locked = false;
    QString _error;
};

} // namespace kelvora::test
