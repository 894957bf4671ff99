#pragma once

// Evidence photos and videos live outside the database, one ".kev" file each: "KEV1", a
// 12-byte nonce, the AES-256-GCM ciphertext (as long as the plain bytes) and the 16-byte
// tag. The item's id is the associated data and is not stored, so a file opens only under
// its own id and only with the key of this installation.

#include "db/evidence_key.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <exception>
#include <string>

namespace kelvora {

// Every way a file fails to open: too short, wrong magic, altered bytes, another id, another key.
class EvidenceCorrupt : public std::exception
{
public:
    const char *what() const noexcept override;
};

class EvidenceCipher
{
public:
    explicit EvidenceCipher(const EvidenceKey &key);
    EvidenceCipher(const EvidenceCipher &) = default;
    EvidenceCipher &operator=(const EvidenceCipher &) = default;
    ~EvidenceCipher();

    // Both run in a background worker that gets its own copy of the key and the bytes.
    // open throws EvidenceCorrupt for a file that does not open; any other failure (OpenSSL
    // out of memory, no random source) is a std::runtime_error.
    QCoro::Task<QByteArray> seal(QByteArray bytes, std::string id) const;
    QCoro::Task<QByteArray> open(QByteArray sealed, std::string id) const;

private:
    // The worker's own copy of the cipher wipes its key when the worker is done with it.
    static QByteArray _seal(const EvidenceCipher &cipher, const QByteArray &bytes, const std::string &id);
    static QByteArray _open(const EvidenceCipher &cipher, const QByteArray &sealed, const std::string &id);

    EvidenceKey _key;
};

} // namespace kelvora
