#pragma once

// What a screen hands to the signing flow: the kind to sign, its book, voyage and texts, and
// the draft builder to call once the officer's PIN is right. The request holds no rules: the
// builders validate, the screens decide titles, lines and ranges.
//
// Closures capture values (copies of the package view, the ticked keys, ...), never a screen's
// `this`: the screen that opened the flow may be closed while the flow still runs.

#include "protocol/entry.h"
#include "signing/drafts.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kelvora {

struct SignRequest
{
    using LinesForDay = std::function<std::optional<QStringList>(const std::string &day)>;
    // The elements are made for the given context; the flow takes them into its summary.
    using SummaryExtras = std::function<std::optional<std::vector<QWidget *>>(QWidget *context)>;
    // A plain function that returns a task (never a coroutine lambda with captures: they would
    // not live in the coroutine's frame). None counts as no.
    using NeedsReason = std::function<QCoro::Task<std::optional<bool>>()>;
    // A text refuses the officer of that name, and is shown to them.
    using OfficerRefusal = std::function<std::optional<QString>(const std::string &officerName)>;
    // Day, voyage uuid, signer map, reason and remark (both trimmed, possibly empty).
    using BuildDraft = std::function<EntryDraft(const std::string &day, const std::string &voyageUuid,
                                                const nlohmann::ordered_json &signer, const std::string &reason,
                                                const std::string &remark)>;
    // As BuildDraft, with the officer's name after the signer.
    using BuildNamedDraft = std::function<EntryDraft(
        const std::string &day, const std::string &voyageUuid, const nlohmann::ordered_json &signer,
        const std::string &officerName, const std::string &reason, const std::string &remark)>;

    std::string kind = {};
    // For "voyage.confirm" and "voyage.signoff" the voyage's book, which may be empty.
    std::string book = {};
    QString title = {};
    QStringList lines = {};
    // A list it gives replaces `lines` for that day.
    LinesForDay linesForDay = {};
    SummaryExtras summaryExtras = {};
    NeedsReason needsReason = {};
    bool remarkAllowed = false;
    QStringList warnings = {};
    std::optional<std::string> fixedDay = {};
    // Absent: the voyage is found from the day.
    std::optional<std::string> voyageUuid = {};
    // The corrections of a "voyage.confirm"; empty for every other kind.
    JsonFields corrections = {};
    std::optional<std::string> firstDay = {};
    std::optional<std::string> lastDay = {};
    // The day the flow opens on when no day is fixed.
    std::optional<std::string> defaultDay = {};
    OfficerRefusal officerRefusal = {};
    // Required unless buildNamedDraft is set.
    BuildDraft buildDraft = {};
    BuildNamedDraft buildNamedDraft = {};

    // The named builder when the request has one, else buildDraft without the name. The
    // builders' ArgumentError passes through; a request with neither throws std::logic_error.
    EntryDraft draft(const std::string &day, const std::string &voyageUuid, const nlohmann::ordered_json &signer,
                     const std::string &officerName, const std::string &reason, const std::string &remark) const;
};

// Pushes the signing flow for the request over the context's page and gives true when the flow
// saved an entry; false when it was left. Screens take it as a value so that their tests can
// check the request without driving the flow.
using OpenSignFlow = std::function<QCoro::Task<bool>(QWidget *context, SignRequest request)>;

} // namespace kelvora
