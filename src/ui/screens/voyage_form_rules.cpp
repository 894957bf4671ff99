/*
 * Turns the typed voyage form into errors, changes and notes. VoyageFields::of fills the form from
 * a voyage and voyageChanges goes the other way, comparing the form with that voyage, so the two
 * must treat a missing value alike: both take it as empty. The functions keep no state and trim
 * the texts at the point of use. Values that leave for an entry are UTF-8 strings, and messages
 * stay as text pairs so that the page can show them in another language later.
 */
#include "ui/screens/voyage_form_rules.h"

#include "signing/imo.h"
#include "ui/day.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kRequired { QStringLiteral("Kohustuslik."), QStringLiteral("Required.") };
const TextPair kBadImo { QStringLiteral("IMO number ei sobi (7 numbrit koos kontrollnumbriga)."),
                         QStringLiteral("The IMO number is not valid (7 digits with a check digit).") };
const TextPair kBadCompanyImo { QStringLiteral("Ettevõtte IMO peab olema 7 numbrit või tühi."),
                                QStringLiteral("The company IMO must be 7 digits or empty.") };
const TextPair kBadDay { QStringLiteral("Sisesta kuupäev kujul AAAA-KK-PP."),
                         QStringLiteral("Enter a date as YYYY-MM-DD.") };
const TextPair kOffBeforeOn { QStringLiteral("Kavandatud maha munsterdamine ei saa olla enne peale munsterdamist."),
                              QStringLiteral("The planned sign-off cannot be before the sign-on.") };
const TextPair kEndNote {
    QStringLiteral("Oled veel laeval %1: see laev märgitakse mahatulekuks %2, päev enne selle reisi algust. "
                   "Korraga üks reis ja üks laev."),
    QStringLiteral("You are still on %1: it will be signed off on %2, the day before this voyage begins. "
                   "One voyage, one ship at a time.")
};

// Accepts only the ASCII digits 0 to 9; QChar::isDigit would also let through the digits of other
// scripts.
bool sevenDigits(const QString &text)
{
    if (text.size() != 7)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Only the typed side is trimmed. " Aurora " against "Aurora" is no change, while a field cleared
// by the user is recorded as an empty string and not left out.
void addIfChanged(JsonFields &changes, const char *key, const QString &typed, const std::optional<std::string> &own)
{
    const std::string value = typed.trimmed().toStdString();
    if (value != own.value_or(std::string()))
        changes.set(key, value);
}

} // namespace

VoyageFields VoyageFields::of(const VoyageInfo &voyage)
{
    const auto text = [](const std::optional<std::string> &value) { return fromUtf8(value.value_or(std::string())); };
    // The two plain assignments differ from the rest because signOn is not optional in a voyage.
    return {
        .shipName = text(voyage.shipName),
        .imo = text(voyage.imo),
        .companyName = text(voyage.companyName),
        .companyImo = text(voyage.companyImo),
        .signOn = fromUtf8(voyage.signOn),
        .signOffPlanned = text(voyage.signOffPlanned),
        .practice = voyage.practice == 1 || voyage.practice == 2 ? voyage.practice : 1,
    };
}

// Checks every field instead of stopping at the first error, so that the user sees all of them at
// once.
std::vector<FieldError> validateVoyage(const VoyageFields &fields)
{
    std::vector<FieldError> errors;
    if (fields.shipName.trimmed().isEmpty())
        errors.push_back({ voyage_error::ship, kRequired });
    if (!imoOk(fields.imo.trimmed().toStdString()))
        errors.push_back({ voyage_error::imo, kBadImo });
    if (fields.companyName.trimmed().isEmpty())
        errors.push_back({ voyage_error::company, kRequired });
    // May stay empty. If filled in it needs seven digits, but unlike the ship's number it is not
    // put through imoOk.
    if (const QString companyImo = fields.companyImo.trimmed(); !companyImo.isEmpty() && !sevenDigits(companyImo))
        errors.push_back({ voyage_error::companyImo, kBadCompanyImo });
    const std::optional<QDate> signOn = parseDay(fields.signOn.trimmed());
    if (!signOn)
        errors.push_back({ voyage_error::signOn, kBadDay });
    // The order of the days is checked only when both can be read, so one bad day gives one error.
    // With sign-on 2024-05-10, a sign-off on 2024-05-09 is refused and one on 2024-05-10 passes.
    const std::optional<QDate> signOff = parseDay(fields.signOffPlanned.trimmed());
    if (!signOff)
        errors.push_back({ voyage_error::signOff, kBadDay });
    else if (signOn && *signOff < *signOn)
        errors.push_back({ voyage_error::signOff, kOffBeforeOn });
    return errors;
}

FieldError missingBook()
{
    return { voyage_error::book, kRequired };
}

JsonFields voyageChanges(const VoyageInfo &voyage, const VoyageFields &fields)
{
    JsonFields changes;
    addIfChanged(changes, "ship_name", fields.shipName, voyage.shipName);
    addIfChanged(changes, "imo", fields.imo, voyage.imo);
    addIfChanged(changes, "company_name", fields.companyName, voyage.companyName);
    addIfChanged(changes, "company_imo", fields.companyImo, voyage.companyImo);
    addIfChanged(changes, "sign_on", fields.signOn, voyage.signOn);
    addIfChanged(changes, "sign_off_planned", fields.signOffPlanned, voyage.signOffPlanned);
    // A voyage with a practice other than 1 or 2 opens in the form as 1, so the practice then
    // counts as changed even if nobody touched it.
    if (fields.practice != voyage.practice)
        changes.set("practice", Json(fields.practice));
    return changes;
}

std::vector<EndNote> endsNotes(const std::vector<VoyageInfo> &voyages, const VoyageFields &fields,
                               const AppLocalizations &l10n)
{
    const QString signOn = fields.signOn.trimmed();
    // Runs on half-typed text such as "2024-05-", so this check has to come before the day is used
    // in any calculation.
    if (!parseDay(signOn))
        return {};
    const std::string day = signOn.toStdString();
    // The old voyage ends the day before the new one begins: a sign-on of 2024-03-01 gives
    // 2024-02-29.
    const QString endDay = fromUtf8(dayBefore(day));
    std::vector<EndNote> notes;
    for (const VoyageInfo &ended :
         endedByNewVoyage(voyages, day, fields.imo.trimmed().toStdString(), fields.shipName.trimmed().toStdString())) {
        const std::string ship = ended.shipName.value_or(std::string());
        // Both values go in with one arg call, so a ship name that itself contains "%2" is not
        // taken for a placeholder. A voyage without a ship name shows a dash.
        notes.push_back({ ended.uuid,
                          kEndNote.in(l10n).arg(ship.empty() ? QStringLiteral("—") : fromUtf8(ship), endDay) });
    }
    return notes;
}

} // namespace kelvora
