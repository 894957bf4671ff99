#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace kelvora {

struct Mp4Info
{
    std::int64_t durationMs = 0;
    bool isH264 = false;

    bool operator==(const Mp4Info &) const = default;
};

// The movie header's length and whether H.264 video ("avc1" or "avc3") is in the movie box.
// None when the top-level boxes do not tile the data exactly (a last box of size 0 runs to the
// end), when "moov" or its "mvhd" is missing or cut short, when the timescale is 0 or when the
// duration is negative. A duration too long to count in milliseconds saturates, so it reads
// as too long rather than wrapping round to a short one.
std::optional<Mp4Info> readMp4(QByteArrayView bytes);

// readMp4 with the record book's rules; throws EvidenceRefused: "format" (not an MP4 or not
// readable), "video_too_big", "codec", "too_long" (above 30,500 ms).
Mp4Info checkVideo(QByteArrayView bytes);

} // namespace kelvora
