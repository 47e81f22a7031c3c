// The evaluators of the stage-script keywords: each gives the value of its
// node for one token of the current search (1 or 0, or a token index for L
// and R). Markers, PL with "_DATA", and the restores of LO, RO, ISL and ISR
// write the tokens' word-use bits; nothing else is written.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/settings/engine_script_keywords.h"

namespace kt::engine {
namespace {

// Expression trees are worked out here for one token at a time. ExprHolds checks the root and the
// token, then a node's evaluate pointer leads to its ScriptEval function, which works out its
// argument nodes the same way. A value may be a flag or a token index, so it is turned into true
// or false through ExprTruthAt, which asks ExprGivesIndex how to read it. The tokens and their
// word-use bits are shared by the whole walk, so the order in which arguments run can decide which
// bits get set. A null record array counts as no tokens, which makes lookups give null and scans
// end at once.
uint32_t EvalTokenCount(const EngineInstance *instance) {
    return instance->input.address.records == nullptr ? 0 : instance->input.address.count;
}

// Gives null for an index at or past the count, so kExprNoToken or a stale index is not used to
// reach into the records. Callers test for null before reading the token.
EngineToken *EvalToken(EngineInstance *instance, uint32_t token) {
    return token < EvalTokenCount(instance) ? &instance->input.address.records[token] : nullptr;
}

uint32_t EvalArg(EngineInstance *instance, uint32_t token, const ExprNode *node, uint32_t index) {
    return node->args[index]->evaluate(instance, token, node->args[index]);
}

bool EvalArgHolds(EngineInstance *instance, uint32_t token, const ExprNode *node, uint32_t index) {
    return ExprTruthAt(instance, token, node->args[index]);
}

// The union of both masks: a bit set by either source counts, unlike EvalElementList, which picks
// one source.
uint64_t EvalPattern(const EngineToken &t) { return t.batchBits | t.userBits; }

// Object code 3 gives 8. Codes of 64 and above, for which the shift would be undefined, give 0 and
// so match no pattern bit.
uint64_t EvalObjectBit(uint32_t objectCode) { return objectCode < 64 ? uint64_t{1} << objectCode : 0; }

// Two letters next to each other (accented letters count as letters).
bool EvalAdjacentLetters(const char *text) {
    bool previous = false;
    for (const char *at = text; *at != '\0'; ++at) {
        // The cast to unsigned char keeps bytes above 127 from becoming negative indexes into the
        // code page table.
        const bool letter = (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(*at)]] & KT_ATTR_LETTER) != 0;
        if (letter && previous) return true;
        // A character that is not a letter clears the flag, so "A1B" does not count while "1AB"
        // does.
        previous = letter;
    }
    return false;
}

// The bound is the size of the field, so a text that fills it without a closing NUL is still
// measured within it.
size_t EvalDictLength(const EngineToken &t) { return strnlen(t.dictSearchText, sizeof t.dictSearchText); }

// The object code must match exactly. Level and item are compared only when the node names them,
// since kExprAny accepts whatever the element has.
bool EvalElementMatches(const OLT &element, const ExprNode *node) {
    return element.wObjectCode == node->objectCode && (node->level == kExprAny || element.wLevel == node->level) &&
           (node->item == kExprAny || element.wTag == node->item);
}

// The user-specified list when its mask is set, else the batch-determined one.
void EvalElementList(const EngineToken &t, const OLT **items, uint32_t *count) {
    // Only one list is used, even when both masks are set. The counts are capped at
    // kEngineTokenItems so that callers can loop over the list without a check of their own.
    if (t.userBits != 0) {
        *items = t.userItems;
        *count = t.userCount < kEngineTokenItems ? t.userCount : kEngineTokenItems;
    } else {
        *items = t.batchItems;
        *count = t.batchCount < kEngineTokenItems ? t.batchCount : kEngineTokenItems;
    }
}

// Passes the argument's value through unchanged, so markers can be nested and an index from L or R
// survives them. The bit goes on the token being evaluated, not on the token that an index value
// names.
uint32_t EvalMarker(EngineInstance *instance, uint32_t token, const ExprNode *node, uint64_t bit) {
    const uint32_t value = EvalArg(instance, token, node, 0);
    EngineToken *t = EvalToken(instance, token);
    // An index of 0 names the first token and is a hit, so index values are tested against
    // kExprNoToken and only the other values against 0.
    if (t != nullptr && (ExprGivesIndex(node->args[0]) ? value != kExprNoToken : value != 0)) t->wordUse |= bit;
    return value;
}

// LO and RO: the argument's value at the token compared as an index, the
// token's word-use bits as they were before.
uint32_t EvalSide(EngineInstance *instance, uint32_t token, const ExprNode *node, bool left) {
    EngineToken *t = EvalToken(instance, token);
    if (t == nullptr) return 0;
    // Markers inside the argument write to this same token, so its bits are kept before the
    // argument runs.
    const uint64_t saved = t->wordUse;
    const uint32_t c = EvalArg(instance, token, node, 0);
    t->wordUse = saved;
    // kExprNoToken is no position, so it must not reach the comparison below.
    if (c == kExprNoToken) return 0;
    // Both comparisons are strict. With c at 3, token 1 gives 1 for LO and 0 for RO, and token 3
    // itself gives 0 for both.
    return left ? (token < c ? 1 : 0) : (c < token ? 1 : 0);
}

// ISL and ISR: whether the first (last) token the argument holds for is this one.
uint32_t EvalIsEnd(EngineInstance *instance, uint32_t token, const ExprNode *node, bool fromFirst) {
    EngineToken *t = EvalToken(instance, token);
    if (t == nullptr) return 0;
    const uint64_t saved = t->wordUse;
    const uint32_t count = EvalTokenCount(instance);
    // The scan covers the whole search and the first holder it meets settles the answer. If the
    // argument holds at tokens 1 and 3, ISL is 1 only at token 1 and ISR only at token 3.
    for (uint32_t step = 0; step < count; ++step) {
        const uint32_t j = fromFirst ? step : count - 1 - step;
        if (EvalArgHolds(instance, j, node, 0)) return j == token ? 1 : 0;
    }
    t->wordUse = saved;
    return 0;
}

// Tries the argument at each token from the chosen end and stops at the first that holds. The
// token being evaluated plays no part, so L and R search the full token list again each time they
// are evaluated.
uint32_t EvalEnd(EngineInstance *instance, const ExprNode *node, bool fromFirst) {
    const uint32_t count = EvalTokenCount(instance);
    for (uint32_t step = 0; step < count; ++step) {
        // With four tokens, a scan from the right visits 3, 2, 1, 0.
        const uint32_t j = fromFirst ? step : count - 1 - step;
        if (EvalArgHolds(instance, j, node, 0)) return j;
    }
    // No holder cannot be reported as 0, because 0 is the index of the first token.
    return kExprNoToken;
}

}  // namespace

// Follows the chain of markers down to the first node that is not one, because a marker's value is
// that of its argument. A marker without an argument counts as giving no index.
bool ExprGivesIndex(const ExprNode *node) {
    for (;;) {
        switch (node->keywordId) {
            case kScriptIdLeftmost:
            case kScriptIdRightmost:
                return true;
            case kScriptIdLastWord:
            case kScriptIdLastWordPunct:
            case kScriptIdFirstWord:
            case kScriptIdRightOfNumeric:
            case kScriptIdCleanStreet:
                if (node->argCount == 0) return false;
                node = node->args[0];
                // Leaves the switch only; the loop then looks at the argument.
                break;
            default:
                return false;
        }
    }
}

// The kind of node, not the value, decides the reading: a 0 from L is true because it names token
// 0, while a 0 from NOT is false.
bool ExprTruthAt(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    const uint32_t value = node->evaluate(instance, token, node);
    return ExprGivesIndex(node) ? value != kExprNoToken : value != 0;
}

// The entry check matters because evaluators such as A and NOT do not look at the token
// themselves; A would give 1 even for an index past the end. A null root holds for no token.
bool ExprHolds(EngineInstance *instance, uint32_t token, const ExprNode *root) {
    if (root == nullptr || EvalToken(instance, token) == nullptr) return false;
    return ExprTruthAt(instance, token, root);
}

// Negates the last argument, so the node needs at least one; with an argCount of 0 the index would
// wrap around.
uint32_t ScriptEvalAllExcept(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalArgHolds(instance, token, node, node->argCount - 1) ? 0 : 1;
}
uint32_t ScriptEvalLeftOf(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalSide(instance, token, node, true);
}
uint32_t ScriptEvalRightOf(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalSide(instance, token, node, false);
}
uint32_t ScriptEvalNot(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalArgHolds(instance, token, node, 0) ? 0 : 1;
}
// Stops at the first argument that fails, so markers in later arguments do not run. Without
// arguments the result is 1.
uint32_t ScriptEvalAnd(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    for (uint32_t a = 0; a < node->argCount; ++a) {
        if (!EvalArgHolds(instance, token, node, a)) return 0;
    }
    return 1;
}
// Stops at the first argument that holds, so markers in later arguments leave no bits. Without
// arguments the result is 0.
uint32_t ScriptEvalOr(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    for (uint32_t a = 0; a < node->argCount; ++a) {
        if (EvalArgHolds(instance, token, node, a)) return 1;
    }
    return 0;
}
uint32_t ScriptEvalAll(EngineInstance *, uint32_t, const ExprNode *) { return 1; }
uint32_t ScriptEvalUser(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && t->userBits != 0 ? 1 : 0;
}
uint32_t ScriptEvalBatch(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && t->batchBits != 0 ? 1 : 0;
}
uint32_t ScriptEvalNumeric(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    // A line mark of 1 or 2 belongs to POSTCODE or BADPOSTCODE and rules the token out here. The
    // pattern 0x20 is the bit of object code 5 standing alone; with a further bit, or with no bits
    // at all, the token can still be numeric.
    return t != nullptr && IsNumeric(t->searchText) && t->lineMark == 0 && EvalPattern(*t) != 0x20 ? 1 : 0;
}
uint32_t ScriptEvalTextual(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    // Unlike N, this needs a pattern: a token for which neither mask has a bit is not textual,
    // whatever its letters.
    return t != nullptr && EvalPattern(*t) != 0 && EvalAdjacentLetters(t->searchText) ? 1 : 0;
}
uint32_t ScriptEvalPremiseForm(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && EvalPattern(*t) != 0 && ContainsTextualPremForm(instance, t->searchText) ? 1 : 0;
}
uint32_t ScriptEvalStreetDesc(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && EvalPattern(*t) != 0 && ContainsStreetDesc(instance, t->searchText) ? 1 : 0;
}
uint32_t ScriptEvalIsLeftmost(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalIsEnd(instance, token, node, true);
}
uint32_t ScriptEvalIsRightmost(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalIsEnd(instance, token, node, false);
}
uint32_t ScriptEvalOltSome(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    const EngineToken *t = EvalToken(instance, token);
    if (t == nullptr) return 0;
    // With neither level nor item named, the masks suffice and both sources count. Otherwise the
    // elements must be searched, and then only the list that EvalElementList picks.
    if (node->level == kExprAny && node->item == kExprAny) {
        return (EvalPattern(*t) & EvalObjectBit(node->objectCode)) != 0 ? 1 : 0;
    }
    const OLT *items = nullptr;
    uint32_t count = 0;
    EvalElementList(*t, &items, &count);
    for (uint32_t e = 0; e < count; ++e) {
        if (EvalElementMatches(items[e], node)) return 1;
    }
    return 0;
}
uint32_t ScriptEvalOltEvery(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    const EngineToken *t = EvalToken(instance, token);
    if (t == nullptr) return 0;
    if (node->level == kExprAny && node->item == kExprAny) {
        const uint64_t bit = EvalObjectBit(node->objectCode);
        // The pattern must be this one bit and no other: for object code 3, 8 matches but 0x18
        // does not. The test for 0 keeps a code without a bit from matching an empty pattern.
        return bit != 0 && EvalPattern(*t) == bit ? 1 : 0;
    }
    const OLT *items = nullptr;
    uint32_t count = 0;
    EvalElementList(*t, &items, &count);
    for (uint32_t e = 0; e < count; ++e) {
        if (!EvalElementMatches(items[e], node)) return 0;
    }
    // An empty list has nothing to contradict the node, so it also ends here with 1.
    return 1;
}
uint32_t ScriptEvalLeftmost(EngineInstance *instance, uint32_t, const ExprNode *node) {
    return EvalEnd(instance, node, true);
}
uint32_t ScriptEvalRightmost(EngineInstance *instance, uint32_t, const ExprNode *node) {
    return EvalEnd(instance, node, false);
}
uint32_t ScriptEvalPostcode(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && t->lineMark == 1 ? 1 : 0;
}
uint32_t ScriptEvalBadPostcode(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && t->lineMark == 2 ? 1 : 0;
}
uint32_t ScriptEvalLonger(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    const EngineToken *t = EvalToken(instance, token);
    // Strict, as in LEN<, so a text of exactly the given length satisfies neither. LEN>5 needs at
    // least six characters.
    return t != nullptr && node->length < EvalDictLength(*t) ? 1 : 0;
}
uint32_t ScriptEvalShorter(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && EvalDictLength(*t) < node->length ? 1 : 0;
}
uint32_t ScriptEvalPlaceLookup(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    EngineToken *t = EvalToken(instance, token);
    if (t == nullptr) return 0;
    const PlaceLookupInfo &info = t->placeLookup;
    // BL and PNRL nodes carry kExprAny as object code, so they skip the group search and depend on
    // the flags alone.
    bool found = node->objectCode == kExprAny;
    for (uint32_t g = 0; !found && info.groups != nullptr && g < info.groupCount; ++g) {
        found = info.groups[g].objectCode == node->objectCode &&
                (node->level == kExprAny || info.groups[g].level == node->level);
    }
    // Every flag bit of the node must be present; extra bits in the token's flags do no harm.
    if (!found || (info.flags & node->placeFlags) != node->placeFlags) return 0;
    // Comes after both tests, so a lookup that fails leaves no mark on the token.
    if (node->dataMark != 0) t->wordUse |= kWordUsePlaceData;
    return 1;
}
uint32_t ScriptEvalPremOnly(EngineInstance *instance, uint32_t token, const ExprNode *) {
    const EngineToken *t = EvalToken(instance, token);
    return t != nullptr && ContainsPremFormsOnly(instance, t->searchText) ? 1 : 0;
}
uint32_t ScriptEvalLastWord(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalMarker(instance, token, node, kWordUseLast);
}
// Reads a flag of the search as a whole, so the answer does not depend on the token.
uint32_t ScriptEvalLastWordUsed(EngineInstance *instance, uint32_t, const ExprNode *) {
    return instance->search.lastWordUsed != 0 ? 1 : 0;
}
uint32_t ScriptEvalFirstWord(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalMarker(instance, token, node, kWordUseFirst);
}
uint32_t ScriptEvalLastWordPunct(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalMarker(instance, token, node, kWordUseLastPunct);
}
uint32_t ScriptEvalRightOfNumeric(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalMarker(instance, token, node, kWordUseRightOfNumber);
}
uint32_t ScriptEvalCleanStreet(EngineInstance *instance, uint32_t token, const ExprNode *node) {
    return EvalMarker(instance, token, node, kWordUseCleanStreet);
}

}  // namespace kt::engine
