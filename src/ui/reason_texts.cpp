/*
 * Turns reason codes into sentences. load reads a JSON table, fromJson checks it into a hash of
 * code to language to pattern, and text picks a pattern and fills its placeholders. An unreadable
 * or misshapen table throws ReasonTextsError, while a lookup that finds nothing gives back the
 * code.
 */
#include "ui/reason_texts.h"

#include "protocol/json_limits.h"
#include "ui/ui_resources.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace kelvora {

namespace {

constexpr auto kAsset = "assets/reasons.json";

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A parameter or a table value may hold broken UTF-8 from outside: dump replaces it.
QString jsonText(const nlohmann::ordered_json &value)
{
    return fromUtf8(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString textOf(const nlohmann::ordered_json &value)
{
    // Strings go in bare; dumping them would add quotes and escapes.
    return value.is_string() ? fromUtf8(value.get_ref<const std::string &>()) : jsonText(value);
}

QString parameterText(const nlohmann::ordered_json &value)
{
    // ["A", 5] reads "A; 5", and an empty array reads as nothing. Only the outer array is joined:
    // one nested in it shows as JSON.
    if (!value.is_array())
        return textOf(value);
    QStringList items;
    for (const auto &item : value)
        items.push_back(textOf(item));
    return items.join(QStringLiteral("; "));
}

} // namespace

QCoro::Task<ReasonTexts> ReasonTexts::load(QString bundleRoot)
{
    const QString path = bundleRoot.isEmpty() ? uiResource(QString::fromLatin1(kAsset))
                                              : QDir(bundleRoot).filePath(QString::fromLatin1(kAsset));
    // Nothing is awaited here, so the file is read in the caller's thread.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReasonTextsError("reason texts: cannot read " + path.toStdString());
    co_return fromJson(file.readAll());
}

ReasonTexts ReasonTexts::fromJson(const QByteArray &document)
{
    nlohmann::ordered_json table;
    try {
        table = parseOutsideJson(std::string_view(document.constData(), std::size_t(document.size())));
    } catch (const JsonLimitError &error) {
        throw ReasonTextsError(std::string("reason texts: ") + error.what());
    }
    if (!table.is_object())
        throw ReasonTextsError("reason texts: not an object");
    ReasonTexts texts;
    // One entry of the wrong shape rejects the whole table, so no half-filled one is returned.
    for (const auto &[code, languages] : table.items()) {
        if (!languages.is_object())
            throw ReasonTextsError("reason texts: the entry of " + code + " is not an object");
        QHash<QString, QString> byLanguage;
        for (const auto &[language, text] : languages.items())
            byLanguage.insert(fromUtf8(language), textOf(text));
        texts._texts.insert(fromUtf8(code), std::move(byLanguage));
    }
    return texts;
}

QString ReasonTexts::text(const QString &code, const nlohmann::ordered_json &params, QStringView languageCode) const
{
    const auto entry = _texts.constFind(code);
    if (entry == _texts.constEnd())
        return code;
    // The asked language comes first, then English, then the bare code.
    auto found = entry->constFind(languageCode.toString());
    if (found == entry->constEnd())
        found = entry->constFind(QStringLiteral("en"));
    if (found == entry->constEnd())
        return code;
    const QString &pattern = *found;

    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString filled;
    qsizetype at = 0;
    QRegularExpressionMatchIterator matches = placeholder.globalMatch(pattern);
    // With n = 3 and no m, "Need {n} of {m}" becomes "Need 3 of {m}": an unknown placeholder stays
    // as written. The matches run over the pattern alone, so braces inside a filled value are not
    // expanded again.
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        filled += QStringView(pattern).sliced(at, match.capturedStart() - at);
        const auto value = params.find(match.captured(1).toStdString()); // end() for a non-map
        filled += value != params.end() ? parameterText(*value) : match.captured(0);
        at = match.capturedEnd();
    }
    filled += QStringView(pattern).sliced(at);
    return filled;
}

} // namespace kelvora
