// The conditionals of a variation (Conditionals): element A with an
// optional condition text, a chain of terms, an optional element B. Each
// line is "A[?text],terms[,B]"; a term is element 1, a kind character
// ('=' equal, '$' or '!' present, '-' absent) and an optional element 2,
// joined to the terms before it by '&' or '|'.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "countrydata/model/cdf_model_lines.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/model/cdf_specifier.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kConditionalLineSize = 128;
constexpr size_t kElementFieldSize = 32;    // element A: at most 31 characters
constexpr size_t kTermsFieldSize = 128;     // the terms: at most 127 characters

bool IsElementCharacter(char c) {
    return (gabyAsciiAttr[static_cast<unsigned char>(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

void ParseElement(std::string_view text, ConditionElement *out) {
    const kt::String copy(text);
    ParseSpecifier(copy.c_str(), &out->dwObject, &out->dwLevel, &out->dwItem, &out->dwSubItem, &out->qwFlags);
}

void FreeTerms(ConditionTerm *term) {
    while (term != nullptr) {
        ConditionTerm *next = term->ptNext;
        KTFreeFixed(term);
        term = next;
    }
}

// Parses the terms into a chain; false when a term has an unknown kind.
// *status is set when a term cannot be allocated.
bool ParseTerms(std::string_view terms, ConditionTerm **chain, StatusCode *status) {
    ConditionTerm **tail = chain;
    size_t start = 0;
    while (start < terms.size()) {
        uint32_t combine = kCombineReplace;
        if (terms[start] == '&' || terms[start] == '|') {
            combine = terms[start] == '&' ? kCombineAnd : kCombineOr;
            ++start;
        }
        const size_t end = std::min(terms.find_first_of("&|", start), terms.size());
        const std::string_view term = terms.substr(start, end - start);
        start = end;

        size_t kindAt = 0;
        while (kindAt < term.size() && IsElementCharacter(term[kindAt])) ++kindAt;
        if (kindAt < term.size() && term[kindAt] == '#') ++kindAt;
        const char kind = kindAt < term.size() ? term[kindAt] : '\0';
        uint32_t kindCode = 0;
        if (kind == '=') kindCode = kTermEqual;
        if (kind == '$' || kind == '!') kindCode = kTermPresent;
        if (kind == '-') kindCode = kTermAbsent;
        if (kindCode == 0) return false;

        auto *node = static_cast<ConditionTerm *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ConditionTerm)));
        if (node == nullptr) {
            *status = _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating condition", 1);
            return true;
        }
        node->dwKind = kindCode;
        node->dwCombine = combine;
        ParseElement(term.substr(0, kindAt), &node->tElement1);
        node->tElement2 = {kNone, kNone, kNone, kNone, 0};
        if (kindAt + 1 < term.size()) ParseElement(term.substr(kindAt + 1), &node->tElement2);
        *tail = node;
        tail = &node->ptNext;
    }
    return true;
}

// Builds one conditional from its line.
StatusCode ParseConditional(const char *line, Conditional *out) {
    char field[kElementFieldSize];
    const char *rest = KTStrCpyDelim(field, line, sizeof field, ',');
    char terms[kTermsFieldSize] = "";
    if (rest != nullptr) rest = KTStrCpyDelim(terms, rest, sizeof terms, ',');
    char elementB[kElementFieldSize] = "";
    if (rest != nullptr) KTStrCpyDelim(elementB, rest, sizeof elementB, ',');

    out->tB = {kNone, kNone, kNone, kNone, 0};
    if (elementB[0] != '\0') ParseElement(elementB, &out->tB);
    if (char *question = std::strchr(field, '?'); question != nullptr) {
        *question = '\0';
        char upper[kElementFieldSize];
        KTStrUpper(upper, question + 1);
        out->psCondition = StoreText(upper);
        if (out->psCondition == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate condition", 1);
    }
    ParseElement(field, &out->tA);

    StatusCode status = KT_OK;
    if (!ParseTerms(terms, &out->ptTerms, &status)) {
        // An unknown kind keeps the record, disabled.
        FreeTerms(out->ptTerms);
        out->ptTerms = nullptr;
        out->tA.dwObject = kNone;
    }
    return status;
}

}  // namespace

void FreeConditionals(Variation *variation) {
    for (uint32_t n = 0; n < variation->dwConditionalCount; ++n) {
        FreeTerms(variation->ptConditionals[n].ptTerms);
        KTFreeFixed(variation->ptConditionals[n].psCondition);
    }
    KTFreeFixed(variation->ptConditionals);
    variation->ptConditionals = nullptr;
    variation->dwConditionalCount = 0;
}

StatusCode ProcessConditionals(CountryData *cd, HINI cdf, const char *section) {
    Variation &variation = cd->atVariations[cd->dwCurrentVariation];
    char line[kConditionalLineSize];
    // A key whose value is empty or begins with a blank is switched off,
    // continuation lines and all.
    if (GetCDFStr(cd, cdf, section, "Conditionals", "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) == 0 ||
        line[0] == '\0' || line[0] == ' ') {
        return KT_OK;
    }
    return ForEachSettingLine(cd, cdf, section, "Conditionals", KT_CDF_LOOKUP_VERSIONS, line, sizeof line,
                              [&](const char *text) {
                                  if (text[0] == '\0' || text[0] == ' ') return KT_OK;
                                  auto *grown = static_cast<Conditional *>(_ReAllocFixed(
                                      variation.ptConditionals, 0,
                                      (static_cast<uint64_t>(variation.dwConditionalCount) + 1) * sizeof(Conditional)));
                                  if (grown == nullptr) {
                                      return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate for conditionals", 1);
                                  }
                                  variation.ptConditionals = grown;
                                  Conditional &conditional = grown[variation.dwConditionalCount++];
                                  conditional = Conditional{};
                                  return ParseConditional(text, &conditional);
                              });
}

}  // namespace kt::cdf
