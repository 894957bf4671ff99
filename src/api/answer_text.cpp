/*
 * Turns a raw answer into text, JSON or an exception. throwErrorOf joins the helpers: it repairs
 * the body to valid UTF-8, tries it as a JSON object and falls back to a shortened text when that
 * gives no detail.
 */
#include "api/answer_text.h"

#include "api/api_error.h"
#include "protocol/json_limits.h"
#include "documents/json_read.h"

#include <QString>
#include <QStringDecoder>

namespace kelvora {

namespace {

constexpr qsizetype kShortLength = 200;

// QString::fromUtf8 drops a leading U+FEFF as a byte-order mark; the server's text keeps it.
QString decodedUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace

// Names match regardless of case and the first match wins. A missing header and an empty one both
// give an empty array.
QByteArray RawResponse::header(std::string_view name) const
{
    const QByteArray wanted = QByteArray(name.data(), qsizetype(name.size())).toLower();
    for (const auto &[key, value] : headers) {
        if (key.toLower() == wanted)
            return value;
    }
    return {};
}

std::string utf8Text(const QByteArray &bytes)
{
    return decodedUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))).toStdString();
}

std::string shortText(std::string_view text)
{
    const QString whole = decodedUtf8(text);
    // Text that fits is returned as its original bytes, not decoded and encoded again.
    if (whole.size() <= kShortLength)
        return std::string(text);
    return whole.left(kShortLength).toStdString();
}

// Broken limits and values such as an array or a number end alike in nothing, so callers need only
// one check.
std::optional<nlohmann::ordered_json> jsonObject(std::string_view text)
{
    try {
        nlohmann::ordered_json value = parseOutsideJson(text);
        if (value.is_object())
            return value;
    } catch (const JsonLimitError &) { }
    return std::nullopt;
}

// Detail and code are judged separately. A body {"detail": ["x"], "code": "c"} has no text detail,
// so the shortened body becomes the detail, while the code is still "c". A text detail is kept at
// full length.
void throwErrorOf(const RawResponse &response)
{
    const std::string text = utf8Text(response.body);
    const std::optional<nlohmann::ordered_json> object = jsonObject(text);
    std::string detail;
    std::optional<std::string> code;
    const nlohmann::ordered_json *detailValue = object ? json::member(*object, "detail") : nullptr;
    if (detailValue && detailValue->is_string())
        detail = detailValue->get<std::string>();
    else
        detail = shortText(text);
    const nlohmann::ordered_json *codeValue = object ? json::member(*object, "code") : nullptr;
    if (codeValue && codeValue->is_string())
        code = codeValue->get<std::string>();
    throwApiError(kindForStatus(response.status), std::move(detail), std::move(code));
}

} // namespace kelvora
