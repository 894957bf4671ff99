/*
 * Turns a refusal reason into its text code once, when the exception is built, so that what() only
 * hands out a stored string.
 */
#include "evidence/capture_errors.h"

namespace kelvora {

namespace {

std::string codeOf(RefusalReason reason)
{
    switch (reason) {
    case RefusalReason::format:
        return "format";
    case RefusalReason::photoTooBig:
        return "photo_too_big";
    case RefusalReason::videoTooBig:
        return "video_too_big";
    case RefusalReason::codec:
        return "codec";
    case RefusalReason::tooLong:
        return "too_long";
    }
    return "format";
}

} // namespace

// Members are initialised in the order they are declared, so _code must stay declared before
// _text, which is built from it.
EvidenceRefused::EvidenceRefused(RefusalReason reason)
    : _reason(reason)
    , _code(codeOf(reason))
    , _text("EvidenceRefused(" + _code + ")")
{ }

PickedFileError::PickedFileError(const QString &path, const QString &reason)
    : std::runtime_error("cannot read the picked file " + path.toStdString() + ": " + reason.toStdString())
{ }

} // namespace kelvora
