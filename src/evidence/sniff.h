#pragma once

#include <QByteArrayView>

#include <string_view>

namespace kelvora {

enum class MediaType { jpeg, png, mp4, other };

// "MediaType.jpeg" and so on.
std::string_view toString(MediaType type);

// What a picked file holds, from its first bytes only (16 are enough); never from its name.
// An MP4 counts only with one of the major brands that phones and cameras write.
MediaType sniff(QByteArrayView bytes);

} // namespace kelvora
