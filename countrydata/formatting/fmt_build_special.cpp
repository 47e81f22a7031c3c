// Bringing a formatted line that is longer than its nominal width back to
// it (ApplySpecialAbbreviations, kt_format.h): the first special
// abbreviation rule of the country data whose condition holds for the line
// shortens it by its actions, and what is still too long is cut.
//
// The line is worked on in a copy, so that a failure leaves the caller's
// line as it was.
#include <algorithm>
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_special.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

constexpr const char *kApplyFailure = "CDF: Applying special abbreviations";
constexpr const char *kCopyFailure = "CDF: Reallocating line while applying special abbreivations";

// A rule condition for layout line `line`: "*" and "1" always hold; an
// element specifier holds when that element is named explicitly on exactly
// this line; AND, OR and NOT of the operands; anything else is false. The
// depth is bounded by the rule text (at most 63 characters).
bool ConditionHolds(FormatSpec *spec, const RuleNode *node, uint32_t line) {
    if (node == nullptr) return false;
    switch (node->dwKind) {
    case kRuleLeaf: {
        if (std::strcmp(node->sLeaf, "*") == 0 || std::strcmp(node->sLeaf, "1") == 0) return true;
        uint32_t object = kNone, level = kNone, item = kNone;
        ParseSpecifier(node->sLeaf, &object, &level, &item, nullptr, nullptr);
        return object != kNone && KTFormat_IsFixedElement(spec, object, level, item, line) != 0;
    }
    case kRuleAnd: return ConditionHolds(spec, node->ptFirst, line) && ConditionHolds(spec, node->ptSecond, line);
    case kRuleOr: return ConditionHolds(spec, node->ptFirst, line) || ConditionHolds(spec, node->ptSecond, line);
    case kRuleNot: return !ConditionHolds(spec, node->ptFirst, line);
    default: return false;
    }
}

const SpecialAbbrevRule *FindRule(FormatSpec *spec, uint32_t line) {
    const SpecialAbbreviations &special = spec->ptCountry->tWords.tSpecial;
    const uint32_t count = std::min(special.dwRuleCount, kSpecialAbbrevMax);
    for (uint32_t r = 0; r < count; ++r) {
        if (ConditionHolds(spec, &special.atRules[r].tCondition.tRoot, line)) return &special.atRules[r];
    }
    return nullptr;
}

// The actions of one kind (0 first kind, 1 32-character) in order, each
// only while the line is longer than width.
StatusCode ApplyActions(const SpecialAbbrevRule &rule, int kind, char **text, uint32_t width, uint64_t *flags) {
    const uint32_t count = std::min(rule.adwActionCount[kind], kSpecialAbbrevMax);
    for (uint32_t a = 0; a < count && std::strlen(*text) > width; ++a) {
        const SpecialAbbrevAction *action = rule.aptActions[kind][a];
        if (action == nullptr || action->hWords == nullptr) continue;
        const StatusCode status = ApplySpecialAbbrevAction(action->hWords, text, width, rule.iNumber, flags);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::cdf

extern "C" KT_API StatusCode ApplySpecialAbbreviations(FormatSpec *ptSpec, FormattedLine *ptLine,
                                                       FormatLine *ptLayoutLine, uint32_t dwLine) {
    using namespace kt::cdf;
    const uint32_t width = ptLayoutLine->dwNominalWidth;
    const char *original = ptLine->psText != nullptr ? ptLine->psText : "";
    const size_t length = std::strlen(original);
    if (length <= width) {
        ptLayoutLine->dwWidth = width;
        return KT_OK;
    }

    // The copy is longer than the nominal width, so that it can stand for
    // the line's block of that width afterwards.
    auto *text = static_cast<char *>(_AllocFixed(0, static_cast<uint64_t>(length) + 1));
    if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kCopyFailure, 1);
    std::memcpy(text, original, length + 1);

    uint64_t flags = ptLine->qwFlags;
    StatusCode status = KT_OK;
    const SpecialAbbrevRule *rule = FindRule(ptSpec, dwLine);
    if (rule != nullptr && ptSpec->bSpecialAbbrevs32 != 0) status = ApplyActions(*rule, 1, &text, width, &flags);
    if (status == KT_OK && rule != nullptr && ptSpec->bSpecialAbbrevs != 0)
        status = ApplyActions(*rule, 0, &text, width, &flags);
    if (status != KT_OK) {
        KTFreeFixed(text);
        return _ErrorSignal(status, kApplyFailure, 1);
    }
    if (std::strlen(text) > width) {
        text[width] = '\0';
        flags |= KT_FADDR_LINE_OVERFLOW;
    }
    KTFreeFixed(ptLine->psText);
    ptLine->psText = text;
    ptLine->qwFlags = flags;
    ptLayoutLine->dwWidth = width;
    return KT_OK;
}
