#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kelvora {

enum class RefusalReason { format, photoTooBig, videoTooBig, codec, tooLong };

// A picked file that is not a photo or video the record book takes. Its code is what the
// evidence block shows a text for: "format", "photo_too_big", "video_too_big", "codec" or
// "too_long"; its text form is "EvidenceRefused(<code>)".
class EvidenceRefused : public std::exception
{
public:
    explicit EvidenceRefused(RefusalReason reason);

    RefusalReason reason() const { return _reason; }
    const std::string &code() const { return _code; }
    const char *what() const noexcept override { return _text.c_str(); }

private:
    RefusalReason _reason;
    std::string _code;
    std::string _text;
};

// The picked file could not be read (it vanished, or is not ours to read). Not a refusal:
// the caller reports it as a failure to save on the device.
class PickedFileError : public std::runtime_error
{
public:
    PickedFileError(const QString &path, const QString &reason);
};

} // namespace kelvora
