/*
 * Guards the values that go into an entry draft and supplies small helpers for its text and JSON.
 * The checks return nothing and throw at the first broken rule, so a caller goes on only with
 * values that passed. _signed() runs three of them before it builds the draft; limits on lists and
 * free text are left to its callers. No state is kept between calls.
 */
#include "signing/draft_checks.h"

#include "protocol/text.h"

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kMaxListLength = 100;
constexpr std::size_t kMaxVoyageUnits = 100;

} // namespace

std::string _strip(std::string text, std::string_view name)
{
    text = noNul(std::move(text));
    requireUtf8(text, name);
    return text;
}

void _checkDay(std::string_view day, std::string_view name)
{
    if (!isDayShape(day))
        throw ArgumentError(std::string(name) + " is not YYYY-MM-DD: " + std::string(day));
}

void _checkSigner(const nlohmann::ordered_json &signer)
{
    bool valid = false;
    if (signer.is_object()) {
        const auto method = signer.find("method");
        const auto user = signer.find("user");
        const auto officer = signer.find("officer");
        const bool isUser = user != signer.end() && wholeNumberOf(*user).has_value();
        const bool isOfficer = officer != signer.end() && officer->is_string();
        // Comparing the two flags with != demands exactly one. A user of 7 beside a null officer
        // passes, because null is not a text; a user of 7 beside a text officer fails, as does
        // having neither.
        valid = method != signer.end() && method->is_string() && isUser != isOfficer;
    }
    if (!valid)
        throw ArgumentError("signer is not valid: " + writtenOut(signer));
}

void _checkList(const std::vector<std::string> &list, std::string_view name)
{
    if (list.empty() || list.size() > kMaxListLength)
        throw ArgumentError(std::string(name) + ": 1 to " + std::to_string(kMaxListLength) + " needed, got "
                            + std::to_string(list.size()));
}

void _checkVoyage(std::string_view voyage)
{
    requireUtf8(voyage, "voyage");
    // A character outside the Basic Multilingual Plane takes two units, so 50 of them just fit and
    // 51 do not. _checkMax() counts code points instead, where each is one.
    const std::size_t units = utf16Length(voyage);
    if (units < 1 || units > kMaxVoyageUnits)
        throw ArgumentError("voyage is missing");
}

void _checkMax(std::string_view text, std::size_t maximum, std::string_view name)
{
    requireUtf8(text, name);
    if (codePointLength(text) > maximum)
        throw ArgumentError(std::string(name) + " is over " + std::to_string(maximum) + " characters");
}

EntryDraft _signed(std::string kind, const std::string &voyage, const std::string &day, const Json &signer,
                   const std::string &bookVersion, Json payload)
{
    // When several values are bad, this order decides which error the caller sees. The book
    // version and payload are stored unchecked.
    _checkVoyage(voyage);
    _checkDay(day, "day");
    _checkSigner(signer);
    return EntryDraft {
        .kind = std::move(kind),
        .voyage = voyage,
        .day = day,
        .signer = signer,
        .payload = std::move(payload),
        .bookVersion = bookVersion,
    };
}

bool _isIdReference(std::string_view text, std::string_view prefix)
{
    // The prefix test must come first: it ensures substr() starts within the text. Eighteen digits
    // also always fit a signed 64-bit integer.
    return text.starts_with(prefix) && isDigits(text.substr(prefix.size()), 1, 18);
}

std::string _parenthesised(const std::vector<std::string> &keys)
{
    std::string text = "(";
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += (i == 0 ? "" : ", ") + keys[i];
    return text + ")";
}

Json _jsonList(const std::vector<std::string> &list)
{
    // Starting from an array makes an empty list come out as [] and not as null.
    Json copy = Json::array();
    for (const std::string &item : list)
        copy.push_back(item);
    return copy;
}

Json _orNull(const std::optional<std::string> &text)
{
    // Only an absent text becomes null; an empty one stays "".
    return text ? Json(*text) : Json(nullptr);
}

} // namespace kelvora
