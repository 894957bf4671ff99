#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <string>
#include <string_view>

namespace kelvora {

// A whole answer of the web service, whatever its status.
struct RawResponse
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers = {};
    QByteArray body = {};

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(std::string_view name) const;
};

} // namespace kelvora
