/*
 * Turns the values gathered while signing into an entry draft, through whichever builder closure
 * the request carries.
 */
#include "ui/signing/sign_request.h"

#include <stdexcept>

namespace kelvora {

EntryDraft SignRequest::draft(const std::string &day, const std::string &voyageUuid,
                              const nlohmann::ordered_json &signer, const std::string &officerName,
                              const std::string &reason, const std::string &remark) const
{
    if (buildNamedDraft)
        return buildNamedDraft(day, voyageUuid, signer, officerName, reason, remark);
    // Calling an empty std::function would throw std::bad_function_call, which would not say what
    // the request lacks.
    if (!buildDraft)
        throw std::logic_error("the sign request has no draft builder");
    return buildDraft(day, voyageUuid, signer, reason, remark);
}

} // namespace kelvora
