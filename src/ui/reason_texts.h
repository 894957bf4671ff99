#pragma once

// The reason codes of the school's checks in words, from the bundled table
// "assets/reasons.json": code → language code → text, where a text may name parameters of the
// reason as {name}.

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kelvora {

class ReasonTextsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ReasonTexts
{
public:
    // Reads "assets/reasons.json" under the bundle's root (the application's own resources
    // unless a folder is given); a missing file, bad JSON or a wrong shape fails as a whole.
    static QCoro::Task<ReasonTexts> load(QString bundleRoot = {});
    static ReasonTexts fromJson(const QByteArray &document);

    // The text of the code in the language, else in English, else the code itself; its
    // placeholders filled from `params` in one pass, so a value that holds "{day}" stays as it is.
    QString text(const QString &code, const nlohmann::ordered_json &params, QStringView languageCode) const;

private:
    QHash<QString, QHash<QString, QString>> _texts;
};

} // namespace kelvora
