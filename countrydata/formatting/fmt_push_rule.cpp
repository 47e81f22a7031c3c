// Pushing an unknown premise through the country's push-invalid rules: the
// first rule whose condition holds for the address and the text, and whose
// target is free, receives the text changed by the rule's action letters.
#include <cstring>

#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/formatting/fmt_push.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint32_t kClassDigit = 0x1;      // the text holds a digit
constexpr uint32_t kClassLettersOnly = 0x2;  // a letter came before any digit, and no digit followed
constexpr char kWordSeparator = '\x05';
constexpr const char *kPushFailure = "PushInvalidPremise";

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
bool IsLetter(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_LETTER) != 0;
}

// The two bits are never set together. "Flat" gives letters only; "A12" sets that bit and loses it
// at the 1; "12A" keeps just the digit bit, because a letter after a digit no longer counts; "-"
// gives 0, which is neither class.
uint32_t Classify(const char *text) {
    uint32_t bits = 0;
    for (; *text != '\0'; ++text) {
        if (IsDigitChar(*text)) {
            bits |= kClassDigit;
            bits &= ~kClassLettersOnly;
        } else if (IsLetter(*text) && (bits & kClassDigit) == 0) {
            bits |= kClassLettersOnly;
        }
    }
    return bits;
}

struct RuleContext {
    const LLD *address;
    const char *text;
};

bool Evaluate(const RuleContext &context, const RuleNode *node, uint32_t *classes);

// An empty leaf asks about the text being pushed, a named leaf about the address. Where no text is
// classified, classes keeps the caller's value, which is 0 throughout this file.
bool EvaluateLeaf(const RuleContext &context, const RuleNode &node, uint32_t *classes) {
    if (node.sLeaf[0] == '\0') {
        *classes = Classify(context.text);
        return context.text[0] != '\0';
    }
    uint32_t object = kNone;
    uint32_t level = kNone;
    uint32_t item = kNone;
    ParseSpecifier(node.sLeaf, &object, &level, &item, nullptr, nullptr);
    if (object == kNone) return false;
    PushedPremise where{};
    // Presence is all that counts: a free tag, even one with an empty text, makes the leaf true
    // just as a taken one does.
    if (FindPushTarget(context.address, object, level, item, &where) == PushTarget::kMissing) return false;
    // A range that stands for the element gives kTaken without a tag behind the indexes; they may
    // then equal the array counts, so each is checked before use. In that case classes stays 0 and
    // the element is neither alpha nor numeric.
    if (level != kNone && item != kNone && where.dwObjectIndex < context.address->wObjCount) {
        const LLDObject *obj = context.address->pptObj[where.dwObjectIndex];
        if (where.dwLevelIndex < obj->wLevelCount && where.dwTagIndex < obj->pptLevel[where.dwLevelIndex]->wTagCount) {
            const char *tagText = obj->pptLevel[where.dwLevelIndex]->ptTag[where.dwTagIndex].sTagData;
            *classes = Classify(tagText != nullptr ? tagText : "");
        }
    }
    return true;
}

// "h": the text after its first byte 5 names the leaf.
bool CameFrom(const RuleContext &context, const RuleNode *child) {
    // Only a leaf directly below "h" has a name to compare with; any other child makes the
    // condition false.
    if (child == nullptr || child->dwKind != kRuleLeaf) return false;
    const char *origin = std::strchr(context.text, kWordSeparator);
    return origin != nullptr && _StrICmp(origin + 1, child->sLeaf) == 0;
}

// Classes come up from a leaf only. And, or and not collect them in childClasses and drop them, so
// an alpha or numeric node placed above anything but a leaf sees 0 and is false.
bool Evaluate(const RuleContext &context, const RuleNode *node, uint32_t *classes) {
    if (node == nullptr) return false;
    uint32_t childClasses = 0;
    switch (node->dwKind) {
    case kRuleLeaf: return EvaluateLeaf(context, *node, classes);
    case kRuleAnd:
        return Evaluate(context, node->ptFirst, &childClasses) && Evaluate(context, node->ptSecond, &childClasses);
    case kRuleOr:
        return Evaluate(context, node->ptFirst, &childClasses) || Evaluate(context, node->ptSecond, &childClasses);
    // A missing child evaluates to false, so a "not" without a child holds.
    case kRuleNot: return !Evaluate(context, node->ptFirst, &childClasses);
    case kRuleAlpha:
        // The child's answer is ignored on purpose of the test: only its classes decide, and an
        // element missing from the address leaves them 0, which is false here and for numeric.
        Evaluate(context, node->ptFirst, &childClasses);
        return childClasses == kClassLettersOnly;
    case kRuleNumeric:
        Evaluate(context, node->ptFirst, &childClasses);
        return (childClasses & kClassDigit) != 0;
    case kRuleFrom: return CameFrom(context, node->ptFirst);
    default: return false;
    }
}

// The target of an action: the specifier after the modifier letters.
const char *ActionTarget(const char *action) {
    while (*action != '\0' && (gabyAsciiAttr[static_cast<unsigned char>(*action)] & KT_ATTR_LOWER) != 0) ++action;
    // The result points into the action itself: "clXY" gives "XY", and an action of lower-case
    // letters alone gives its closing zero byte. A specifier therefore cannot begin with a
    // lower-case letter.
    return action;
}

// The text changed by the modifier letters, in a new block (none when
// memory runs out): "c" upper-cases the first character, "l" lower-cases
// all of it.
char *ApplyAction(const char *action, const char *text) {
    auto *changed = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
    if (changed == nullptr) return nullptr;
    // The letters work in the order written: "lc" turns "FLAT" into "flat" and then "Flat", while
    // "cl" ends as "flat". Other lower-case letters are passed over without effect.
    for (const char *a = action; a != ActionTarget(action); ++a) {
        if (*a == 'c') changed[0] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(changed[0])]);
        if (*a == 'l') KTStrLowerAnsi(changed, changed);
    }
    return changed;
}

}  // namespace

// The outputs are cleared before any rule is tried, so each early return means "nothing pushed"
// unless the code has filled them since. A rule whose condition holds but whose target cannot be
// used does not end the search; the next rule gets its turn.
StatusCode PushInvalidRule(CountryData *cd, LLD *address, const char *text, PushedPremise *result, char *pushedText,
                           size_t size, int *answer) {
    if (answer != nullptr) *answer = 0;
    if (result != nullptr) *result = PushedPremise{};
    if (pushedText != nullptr && size != 0) pushedText[0] = '\0';
    const RuleContext context{address, text};
    const PushBlock &block = cd->tPush;
    for (uint32_t r = 0; r < block.dwRuleCount; ++r) {
        const CompiledRule &rule = block.ptRules[r];
        uint32_t classes = 0;
        if (!Evaluate(context, &rule.tRoot, &classes)) continue;

        uint32_t object = kNone;
        uint32_t level = kNone;
        uint32_t item = kNone;
        ParseSpecifier(ActionTarget(rule.sAction), &object, &level, &item, nullptr, nullptr);
        if (object == kNone) continue;
        PushedPremise where{};
        const PushTarget target = FindPushTarget(address, object, level, item, &where);
        if (target == PushTarget::kTaken) continue;
        // A missing element can be added only when the rule names it whole.
        if (target == PushTarget::kMissing && (level == kNone || item == kNone)) continue;

        // A question without result stops here, before memory is taken or the address is touched.
        if (result == nullptr) {
            if (answer != nullptr) *answer = 1;
            return KT_OK;
        }
        char *changed = ApplyAction(rule.sAction, text);
        if (changed == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kPushFailure, 1);
        if (pushedText != nullptr && size != 0) {
            const char *end = std::strchr(changed, kWordSeparator);
            // With "12", byte 5 and a name in changed, length is 2 and the copy is given 3, room
            // for "12" and its closing zero; a smaller buffer limits it to size.
            const size_t length = end != nullptr ? static_cast<size_t>(end - changed) : std::strlen(changed);
            KTStrCpyMax(pushedText, changed, length + 1 < size ? length + 1 : size);
        }
        // The whole changed text goes in, including byte 5 and what follows; only pushedText was
        // cut.
        const StatusCode status = PopulateItem(address, changed, where.dwObjectIndex, &where.dwLevelIndex,
                                               &where.dwTagIndex, &where.psPrevious, &where.bPushed, object, level,
                                               item, KT_CDF_NONE);
        // Freed before the status is looked at, so success and failure both release it; the
        // address must not be left pointing at this block.
        KTFreeFixed(changed);
        if (status != KT_OK) {
            // pushedText was filled before the push, so it has to be emptied again when the push
            // fails.
            if (pushedText != nullptr && size != 0) pushedText[0] = '\0';
            return status;
        }
        *result = where;
        return KT_OK;
    }
    // No rule fitted: this is not an error, and bPushed and the answer stay 0.
    return KT_OK;
}

}  // namespace kt::cdf
