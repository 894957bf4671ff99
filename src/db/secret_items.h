#pragma once

// QtKeychain reads an item of a locked collection as "entry not found", which would tell the
// user that their key is gone. So the key store first asks the secret service itself whether
// the item exists and whether it is locked, and has it unlocked (with the service's own
// prompt) before reading.

#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

namespace kelvora {

enum class SecretItem
{
    absent,
    unlocked,
};

// Whether the secret service holds an item with these attributes, unlocking it when it is
// locked. Throws KeyStoreError when the service does not answer, or when the item stays
// locked (the prompt was dismissed, or the unlock failed): "the keyring is locked".
QCoro::Task<SecretItem> unlockedSecretItem(QMap<QString, QString> attributes);

} // namespace kelvora
