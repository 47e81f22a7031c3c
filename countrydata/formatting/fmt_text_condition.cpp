// Conditional formatting: which of the country data's conditionals applies
// to a layout element for one address, by evaluating its tests against the
// address's tag texts.
#include <cstring>

#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_condition.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_text_steps.h"

namespace kt::cdf {
namespace {

constexpr size_t kTestTextSize = 128;   // test texts: at most 127 characters

bool IsWordSeparator(char c) { return c == kWordSeparator || c == kWordSeparatorAlt; }

// Word `number` (from 0) of a tag text, or its first word when matched is
// false; copied into out (kTestTextSize bytes).
void TagWord(const LLDTag &tag, bool matched, char *out) {
    const char *p = tag.sTagData;
    if (matched) {
        for (uint32_t n = 0; n < tag.wMatchNum && *p != '\0'; ++p) {
            if (IsWordSeparator(*p)) ++n;
        }
    }
    size_t length = 0;
    while (p[length] != '\0' && !IsWordSeparator(p[length]) && length + 1 < kTestTextSize) ++length;
    std::memcpy(out, p, length);
    out[length] = '\0';
}

// The test text of an element: from every tag of the address with its
// object, level and item, a later tag overwriting an earlier one. wantWord:
// bit 0x4 in the layout element's or the test's flags.
void TestText(const LLD *lld, const ConditionElement &element, bool wantWord, char *out) {
    out[0] = '\0';
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *obj = lld->pptObj[o];
        if (obj == nullptr || obj->wObjectCode != element.dwObject || obj->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            if (lvl == nullptr || lvl->wLevelNum != element.dwLevel || lvl->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < lvl->wTagCount; ++t) {
                const LLDTag &tag = lvl->ptTag[t];
                if (tag.wTagNum != element.dwItem || tag.sTagData == nullptr) continue;
                const bool matched = wantWord && tag.wMatchNum != 0 && tag.wMatchNum != KT_LLD_UNMATCHED;
                TagWord(tag, matched, out);
            }
        }
    }
}

bool TestValue(const LLD *lld, const FormatElement &element, const ConditionTerm &term) {
    char a[kTestTextSize];
    char b[kTestTextSize];
    const uint64_t hash = KT_FMT_ELEM_MATCHED_WORDS;
    TestText(lld, term.tElement1, ((element.qwFlags | term.tElement1.qwFlags) & hash) != 0, a);
    switch (term.dwKind) {
    case kTermEqual:
        TestText(lld, term.tElement2, ((element.qwFlags | term.tElement2.qwFlags) & hash) != 0, b);
        return std::strcmp(a, b) == 0;
    case kTermPresent: return a[0] != '\0';
    case kTermAbsent: return a[0] == '\0';
    default: return false;
    }
}

bool TestsHold(const LLD *lld, const FormatElement &element, const ConditionTerm *terms) {
    if (terms == nullptr) return true;
    bool result = false;
    for (const ConditionTerm *term = terms; term != nullptr; term = term->ptNext) {
        const bool value = TestValue(lld, element, *term);
        switch (term->dwCombine) {
        case kCombineAnd: result = result && value; break;
        case kCombineOr: result = result || value; break;
        default: result = value; break;
        }
    }
    return result;
}

}  // namespace

int EvaluateCondition(const FormatSpec *spec, const LLD *lld, const FormatElement &element,
                      const Conditional **out) {
    *out = nullptr;
    const CountryData *cd = spec->ptCountry;
    const Variation &variation = cd->atVariations[cd->dwCurrentVariation];
    for (uint32_t n = 0; n < variation.dwConditionalCount; ++n) {
        const Conditional &conditional = variation.ptConditionals[n];
        const ConditionElement &a = conditional.tA;
        if (a.dwObject != element.dwObject || a.dwLevel != element.dwLevel || a.dwItem != element.dwItem ||
            a.dwSubItem != element.dwSubItem || !ConditionalEnabled(spec, conditional)) {
            continue;
        }
        if (TestsHold(lld, element, conditional.ptTerms)) {
            *out = &conditional;
            return 1;
        }
    }
    return 0;
}

}  // namespace kt::cdf
