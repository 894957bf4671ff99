#pragma once

// Evidence capture: a picked photo or video becomes an EvidenceInput that the evidence store
// can add, or is refused with EvidenceRefused and its code.

#include "evidence/capture_errors.h"
#include "evidence/capture_limits.h"
#include "evidence/capture_picker.h"
#include "evidence/mp4.h"
#include "evidence/photo.h"
#include "evidence/sniff.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>

#include <string>

namespace kelvora {

struct EvidenceInput
{
    std::string kind; // "photo" or "video"
    std::string mime; // "image/jpeg" or "video/mp4"
    QByteArray bytes;
    QDateTime takenAt; // the picked file's time, local

    bool operator==(const EvidenceInput &) const = default;
};

// Reads the picked file and decides by its first 16 bytes, never by its name: a JPEG or PNG
// of at most 15,728,640 bytes is re-encoded by processPhoto in a background worker; an MP4 of
// at most 8,388,608 bytes is checked by checkVideo and kept byte for byte. The sizes are
// checked before the whole file is read. Throws EvidenceRefused; PickedFileError when the
// file cannot be read.
QCoro::Task<EvidenceInput> prepareEvidence(PickedMedia picked);

} // namespace kelvora
