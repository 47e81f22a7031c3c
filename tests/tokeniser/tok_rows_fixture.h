// Tokens as comparable rows: normalised text, text, element lists, preFlags
// and consumed, one row per token. Tests compare the rows an edit leaves
// with a table of expected rows; a mismatch prints both tables side by side
// with the differing rows marked.
//
// Elements are written as "o.l.i" (object, level, item; "*" for 0xffff),
// in list order and separated by blanks:
//   "E:any"               engine mask is KT_TOK_ANY_ELEMENT (no list yet)
//   "E:0.1.0 3.0.0"       the engine list ("E:-" when empty)
//   "... F:6.0.0"         the fixed list, appended only when the token has
//                         fixed elements or a fixed mask
// In an expected row a string field of "*" matches anything, and
// kTokRowAnyFlags / kTokRowAnyConsumed match any preFlags / consumed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kt_tokeniser.h"

namespace kt::test {

inline constexpr uint32_t kTokRowAnyFlags = 0xffffffffu;
inline constexpr int32_t kTokRowAnyConsumed = -1;

struct TokRow {
    std::string normalised;
    std::string text;
    std::string elements;
    uint32_t preFlags = 0;
    int32_t consumed = 0;
    bool operator==(const TokRow &) const = default;
};

inline std::string TokRowElement(const OLT &e) {
    auto part = [](uint32_t v) { return v == 0xffffu ? std::string("*") : std::to_string(v); };
    return part(e.wObjectCode) + "." + part(e.wLevel) + "." + part(e.wTag);
}

// The list as "o.l.i o.l.i ..." ("-" when empty).
inline std::string TokRowList(const OLT *list, uint32_t count) {
    if (count == 0) return "-";
    std::string out;
    for (uint32_t n = 0; n < count && n < KT_TOK_MAX_ELEMENTS; ++n) {
        if (n) out += ' ';
        out += TokRowElement(list[n]);
    }
    return out;
}

inline std::string TokRowElements(const Token &t) {
    std::string out = t.qwEngineMask == KT_TOK_ANY_ELEMENT ? std::string("E:any")
                                                           : "E:" + TokRowList(t.atEngineElements, t.dwEngineCount);
    if (t.dwFixedCount != 0 || t.qwFixedMask != 0) out += " F:" + TokRowList(t.atFixedElements, t.dwFixedCount);
    return out;
}

inline TokRow TokRowOf(const Token &t) {
    return TokRow{t.sNormalised, t.sText, TokRowElements(t), t.dwPreFlags, t.iConsumed};
}

inline std::vector<TokRow> TokRowsOf(const Token *tokens, uint32_t count) {
    std::vector<TokRow> rows;
    for (uint32_t n = 0; n < count && n < KT_TOK_MAX_TOKENS; ++n) rows.push_back(TokRowOf(tokens[n]));
    return rows;
}

inline std::vector<TokRow> TokRowsOf(const TokenisedAddress &a) { return TokRowsOf(a.atTokens, a.dwTokenCount); }

inline std::string TokRowText(const TokRow &r) {
    std::ostringstream s;
    s << "[\"" << r.normalised << "\" | \"" << r.text << "\" | " << r.elements << " | flags 0x" << std::hex
      << r.preFlags << std::dec << " | consumed " << r.consumed << "]";
    return s.str();
}

inline void PrintTo(const TokRow &r, std::ostream *os) { *os << TokRowText(r); }

inline bool TokRowFieldMatches(const std::string &expected, const std::string &actual) {
    return expected == "*" || expected == actual;
}

inline bool TokRowMatches(const TokRow &actual, const TokRow &expected) {
    return TokRowFieldMatches(expected.normalised, actual.normalised) &&
           TokRowFieldMatches(expected.text, actual.text) && TokRowFieldMatches(expected.elements, actual.elements) &&
           (expected.preFlags == kTokRowAnyFlags || expected.preFlags == actual.preFlags) &&
           (expected.consumed == kTokRowAnyConsumed || expected.consumed == actual.consumed);
}

// Success when the row counts agree and every row matches its expected row;
// otherwise both tables, the differing rows marked with "!".
inline ::testing::AssertionResult TokRowsMatch(const std::vector<TokRow> &actual,
                                               const std::vector<TokRow> &expected) {
    bool same = actual.size() == expected.size();
    for (size_t n = 0; same && n < actual.size(); ++n) same = TokRowMatches(actual[n], expected[n]);
    if (same) return ::testing::AssertionSuccess();
    std::ostringstream s;
    s << "token rows differ (actual " << actual.size() << ", expected " << expected.size() << ")\n";
    const size_t rows = actual.size() > expected.size() ? actual.size() : expected.size();
    for (size_t n = 0; n < rows; ++n) {
        const bool both = n < actual.size() && n < expected.size();
        const bool ok = both && TokRowMatches(actual[n], expected[n]);
        s << (ok ? "  " : "! ") << n << "\n";
        s << "    actual:   " << (n < actual.size() ? TokRowText(actual[n]) : std::string("(none)")) << "\n";
        s << "    expected: " << (n < expected.size() ? TokRowText(expected[n]) : std::string("(none)")) << "\n";
    }
    return ::testing::AssertionFailure() << s.str();
}

inline ::testing::AssertionResult TokRowsMatch(const TokenisedAddress &a, const std::vector<TokRow> &expected) {
    return TokRowsMatch(TokRowsOf(a), expected);
}

inline ::testing::AssertionResult TokRowsMatch(const Token *tokens, uint32_t count,
                                               const std::vector<TokRow> &expected) {
    return TokRowsMatch(TokRowsOf(tokens, count), expected);
}

}  // namespace kt::test
