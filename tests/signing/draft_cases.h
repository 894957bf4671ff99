#pragma once

// Tables of cases for the entry draft builders: each case changes a good input and names the
// message the builder must refuse it with, or the draft it must give.

#include "protocol/entry.h"
#include "protocol/text.h"
#include "documents/ordered_map.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kelvora::test {

// The problems that the entry shape check finds in the entry the log builds from the draft.
std::vector<std::string> shapeProblems(const EntryDraft &draft);

template<typename V> OrderedMap<V> mapOf(std::initializer_list<std::pair<std::string, V>> items)
{
    OrderedMap<V> map;
    for (const auto &[key, value] : items)
        map.set(key, value);
    return map;
}

inline nlohmann::ordered_json userSigner(std::int64_t user = 42)
{
    return { { "user", user }, { "method", "offline_pin" } };
}

template<typename Inputs> struct Refusal
{
    std::string label;
    std::function<void(Inputs &)> change;
    std::string message;
};

template<typename Inputs> struct Acceptance
{
    std::string label;
    std::function<void(Inputs &)> change;
};

// The signer rule, shared by every signed builder: a text "method" and exactly one of a
// whole-number "user" and a text "officer".
template<typename Inputs> std::vector<Refusal<Inputs>> signerRefusals()
{
    const auto signer = [](const std::string &text) {
        return [s = nlohmann::ordered_json::parse(text)](Inputs &i) { i.signer = s; };
    };
    return {
        { "user and officer", signer(R"({"user":42,"officer":"o-1","method":"offline_pin"})"),
          "signer is not valid: {user: 42, officer: o-1, method: offline_pin}" },
        { "user of digits", signer(R"({"user":"42","method":"offline_pin"})"),
          "signer is not valid: {user: 42, method: offline_pin}" },
        { "user 42.0", signer(R"({"user":42.0,"method":"offline_pin"})"),
          "signer is not valid: {user: 42.0, method: offline_pin}" },
        { "no method", signer(R"({"officer":"o-1"})"), "signer is not valid: {officer: o-1}" },
        { "method not a text", signer(R"({"officer":"o-1","method":1})"),
          "signer is not valid: {officer: o-1, method: 1}" },
        { "neither", signer(R"({"method":"offline_pin"})"), "signer is not valid: {method: offline_pin}" },
        { "null", signer("null"), "signer is not valid: null" },
        { "a list", signer(R"(["offline_pin"])"), "signer is not valid: [offline_pin]" },
    };
}

template<typename Inputs> std::vector<Refusal<Inputs>> withSignerRefusals(std::vector<Refusal<Inputs>> cases)
{
    for (Refusal<Inputs> &c : signerRefusals<Inputs>())
        cases.push_back(std::move(c));
    return cases;
}

// Every refusal throws ArgumentError with exactly its message.
template<typename Inputs, typename Build>
void expectRefusals(const Inputs &good, const Build &build, const std::vector<Refusal<Inputs>> &cases)
{
    for (const Refusal<Inputs> &c : cases) {
        Inputs inputs = good;
        c.change(inputs);
        try {
            build(inputs);
            ADD_FAILURE() << c.label << ": accepted, expected \"" << c.message << "\"";
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.what(), c.message) << c.label;
        }
    }
}

// Every acceptance gives a draft that passes the entry shape check.
template<typename Inputs, typename Build>
void expectAcceptances(const Inputs &good, const Build &build, const std::vector<Acceptance<Inputs>> &cases)
{
    for (const Acceptance<Inputs> &c : cases) {
        Inputs inputs = good;
        c.change(inputs);
        try {
            EXPECT_EQ(shapeProblems(build(inputs)), std::vector<std::string> {}) << c.label;
        } catch (const ArgumentError &error) {
            ADD_FAILURE() << c.label << ": refused with \"" << error.what() << "\"";
        }
    }
}

// The draft, field by field, and the payload's text, so that a failure shows the key order.
void expectDraft(const EntryDraft &draft, const EntryDraft &expected);

} // namespace kelvora::test
