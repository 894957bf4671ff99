/*
 * Gives each outcome a fixed text equal to its enumerator's name. The returned views point at
 * string literals, so they stay valid for the life of the program.
 */
#include "app/account_outcomes.h"

namespace kelvora {

std::string_view outcomeName(SignInOutcome outcome)
{
    // There is no default label, so a compiler with switch warnings on can point out a new
    // enumerator without a case.
    switch (outcome) {
    case SignInOutcome::ok:
        return "ok";
    case SignInOutcome::needsCode:
        return "needsCode";
    case SignInOutcome::wrong:
        return "wrong";
    case SignInOutcome::locked:
        return "locked";
    case SignInOutcome::terms:
        return "terms";
    case SignInOutcome::anotherDevice:
        return "anotherDevice";
    case SignInOutcome::otherAccount:
        return "otherAccount";
    case SignInOutcome::apiOff:
        return "apiOff";
    case SignInOutcome::network:
        return "network";
    case SignInOutcome::failed:
        return "failed";
    }
    // Reached just for a value outside the enumerators, such as one cast from an integer.
    return "failed";
}

std::string_view outcomeName(MoveOutcome outcome)
{
    switch (outcome) {
    case MoveOutcome::done:
        return "done";
    case MoveOutcome::notSent:
        return "notSent";
    case MoveOutcome::filesNotSent:
        return "filesNotSent";
    case MoveOutcome::refused:
        return "refused";
    case MoveOutcome::network:
        return "network";
    case MoveOutcome::failed:
        return "failed";
    case MoveOutcome::busy:
        return "busy";
    }
    return "failed";
}

} // namespace kelvora
