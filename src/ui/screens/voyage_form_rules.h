#pragma once

// The voyage form's rules as data: which fields break a rule, which fields differ from the
// voyage, and which open voyages a new sign-on would end. Pure: the page asks on every save
// and every keystroke.

#include "l10n/app_localizations.h"
#include "signing/drafts.h"
#include "signing/voyages.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora {

// The form as typed; the rules trim the texts themselves.
struct VoyageFields
{
    QString shipName = {};
    QString imo = {};
    QString companyName = {};
    QString companyImo = {};
    QString signOn = {};
    QString signOffPlanned = {};
    std::int64_t practice = 1;

    // The fields of a given voyage; a practice other than 1 or 2 stays 1.
    static VoyageFields of(const VoyageInfo &voyage);
};

namespace voyage_error {
inline constexpr const char *ship = "ship";
inline constexpr const char *imo = "imo";
inline constexpr const char *company = "company";
inline constexpr const char *companyImo = "companyImo";
inline constexpr const char *signOn = "signOn";
inline constexpr const char *signOff = "signOff";
inline constexpr const char *book = "book";
} // namespace voyage_error

struct FieldError
{
    std::string key;
    TextPair message;

    bool operator==(const FieldError &) const = default;
};

// Every broken rule of the six text fields, in field order; none when the form may be saved.
std::vector<FieldError> validateVoyage(const VoyageFields &fields);

// "Required." for a new voyage when the package names no record book to attach it to.
FieldError missingBook();

// The fields whose trimmed form value differs from the voyage's (a missing value counts as
// empty), in a fixed order: texts, and "practice" as a whole number.
JsonFields voyageChanges(const VoyageInfo &voyage, const VoyageFields &fields);

struct EndNote
{
    std::string voyageUuid;
    QString text;

    bool operator==(const EndNote &) const = default;
};

// The confirmed open voyages on another ship that a voyage signing on the typed day would
// end, each with the day it ends; none while the sign-on is not a day.
std::vector<EndNote> endsNotes(const std::vector<VoyageInfo> &voyages, const VoyageFields &fields,
                               const AppLocalizations &l10n);

} // namespace kelvora
