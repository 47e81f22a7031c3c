// The driver of the full parse fuzz target: an address text parsed under
// an input line specification drawn from the input, then a light parse and
// a split of every token, each checked against the limits a parse keeps.
// The test run replays the seed corpus through it.
//
// Input: byte 0 bit 0 the keep-parts flag, bits 1-3 the number of
// specification lines; one byte per line (bit 0: restricted to two street
// elements, bit 1: an extended barcode line, bit 2: the country bit, bit 3:
// the postcode bit, bits 4-7: the split position for the tokens); the rest
// is the text (up to a NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tokeniser/tok_internal.h"

namespace kt::test {
namespace tok_full_parse_fuzz {

inline bool TextFits(const char *text, size_t size) { return strnlen(text, size) < size; }

inline bool ListSorted(const OLT *list, uint32_t count) {
    if (count > KT_TOK_MAX_ELEMENTS) return false;
    for (uint32_t n = 1; n < count; ++n) {
        if (kt::tokeniser::ElementBefore(list[n], list[n - 1])) return false;
    }
    return true;
}

inline bool AddressKeepsLimits(const TokenisedAddress &a, bool full) {
    if (a.dwTokenCount > KT_TOK_MAX_TOKENS) return false;
    if (full && a.dwTokenCount + a.dwSkippedCount > KT_TOK_MAX_TOKENS) return false;
    if (!TextFits(a.sAddressText, sizeof a.sAddressText) || !TextFits(a.sBarcodeText, sizeof a.sBarcodeText) ||
        !TextFits(a.sBarcodeSpecifier, sizeof a.sBarcodeSpecifier)) {
        return false;
    }
    for (uint32_t n = 0; n < a.dwTokenCount; ++n) {
        const Token &t = a.atTokens[n];
        if (!TextFits(t.sText, sizeof t.sText) || !TextFits(t.sNormalised, sizeof t.sNormalised)) return false;
        if (std::strchr(t.sNormalised, '"') != nullptr) return false;
        if (!ListSorted(t.atEngineElements, t.dwEngineCount) || !ListSorted(t.atFixedElements, t.dwFixedCount)) {
            return false;
        }
        if (n > 0 && t.dwInputLine < a.atTokens[n - 1].dwInputLine) return false;
    }
    for (uint32_t n = 0; n <= a.dwTokenCount && n < KT_TOK_RUN_COUNT; ++n) {
        const SkippedRun &run = a.atRuns[n];
        if ((run.dwFlags & KT_TOK_RUN_BEFORE) &&
            (run.dwFirstBefore > run.dwLastBefore || run.dwLastBefore >= a.dwSkippedCount)) {
            return false;
        }
        if ((run.dwFlags & KT_TOK_RUN_AFTER) &&
            (run.dwFirstAfter > run.dwLastAfter || run.dwLastAfter >= a.dwSkippedCount)) {
            return false;
        }
    }
    return true;
}

}  // namespace tok_full_parse_fuzz

// Runs the input; false when a check failed.
inline bool DriveTokFullParse(const uint8_t *data, size_t size) {
    using namespace tok_full_parse_fuzz;
    if (size < 1) return true;
    const uint32_t keepParts = data[0] & 1u;
    const size_t lineCount = (data[0] >> 1) & 7u;
    if (size < 1 + lineCount) return true;

    static OLT street[2] = {{3, 0, 0}, {3, 1, 0}};
    std::vector<InputSpecLine> lines(lineCount);
    InputLineSpec spec{1, static_cast<uint32_t>(lineCount), lines.data(), 0};
    uint32_t splitAt = 0;
    for (size_t n = 0; n < lineCount; ++n) {
        const uint8_t flags = data[1 + n];
        InputSpecLine &line = lines[n];
        line = InputSpecLine{};
        if (flags & 1u) {
            line.iRestricted = 1;
            line.ptElements = street;
            line.dwElementCount = 2;
            line.qwObjectMask = 1u << 3;
            spec.dwHasRestrictions = 1;
        }
        if (flags & 2u) std::strcpy(line.sBarcodeSpecifier, "AUSBAR.Ext52");
        if (flags & 4u) line.qwObjectMask |= KT_TOK_BIT_COUNTRY;
        if (flags & 8u) line.qwObjectMask |= KT_TOK_BIT_POSTCODE;
        splitAt = (splitAt + (flags >> 4)) % 96u;
    }
    const char *begin = reinterpret_cast<const char *>(data + 1 + lineCount);
    const std::string text(begin, strnlen(begin, size - 1 - lineCount));

    static auto address = std::make_unique<TokenisedAddress>();
    TokenisedAddress &a = *address;
    if (TOKFullParse(&a, &spec, text.c_str(), keepParts) != KT_OK || !AddressKeepsLimits(a, true)) return false;

    // Split every token once (the check on), second halves included.
    const ElementSet keep{0, 0, nullptr};
    for (uint32_t n = 0; n < a.dwTokenCount; ++n) {
        uint32_t done = 0;
        const uint32_t before = a.dwTokenCount;
        SplitToken(&a, n, splitAt, KT_TOK_KIND_ENGINE, &keep, &keep, &done);
        if (a.dwTokenCount != before + done) return false;
    }
    if (!AddressKeepsLimits(a, false)) return false;

    return TOKInitialParse(&a, &spec, text.c_str()) == KT_OK && AddressKeepsLimits(a, false) && a.dwLineCount == 0;
}

}  // namespace kt::test
