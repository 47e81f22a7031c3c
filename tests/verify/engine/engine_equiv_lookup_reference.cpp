// The equivalence look-up as it was before its walk translated each
// character once and copied the matched entry into the result once: kept
// unchanged (but for its names) as the independent reference that
// GetEquivalence is judged against (engine_equiv_lookup_test.cpp).
#include "engine_equiv_lookup_reference.h"

#include <cstring>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/equiv/engine_equiv_node.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_text.h"

namespace kt::engine::lookup_reference {
namespace {

// Finds the equivalence class of the text at a cursor by walking a tree of nodes, one translated
// character per step, and keeping the last entry that passes the match conditions. LookupWord
// leads the walk; it hands a leading number to LookupLeadingNumber, which calls back into
// LookupWord for the form behind the number, and it may attach a number that follows the form.
// Numbers not met before get entries, nodes and classes in instance->equiv, so a look-up can
// change the instance. The flags here carry the state of one walk from step to step.
struct LookupWalk {
    bool allLetters = true;
    bool plusMode = false;
    bool firstMatch = true;
    bool skipped = false;
    bool blankAfterNumber = false;
    bool checkNext = false;
};

// Plain char may be signed. Without the cast a byte above 0x7F would become a negative index into
// the character tables.
inline unsigned char LookupByte(const char *p) { return static_cast<unsigned char>(*p); }
inline bool LookupIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool LookupIsBlank(unsigned char c) { return (gabyAsciiAttr[c] & KT_ATTR_SPACE) != 0; }
// Judges the translated character, whereas LookupIsDigit judges the raw one. The number walk uses
// both: this one for the current character, the raw test for the next.
inline bool LookupTranslatesToDigit(const EngineInstance *instance, unsigned char c) {
    return LookupIsDigit(static_cast<unsigned char>(EquivTranslate(instance, c)));
}

// Classes up to classCapacity fit the mappings of the token. With capacity 30 and nextClass 30 the
// entry gets class 30, nextClass becomes 31, and the capacity grows to 31 * 4 / 3 = 41 before the
// mappings are enlarged. Without a token there are no mappings to enlarge: the entry keeps its
// class, the result reports 0 and the capacity grows by one.
StatusCode LookupNewClass(EngineInstance *instance, EngineToken *token, EquivEntry *entry, EquivResult *result) {
    EngineEquivalences &equiv = instance->equiv;
    entry->equivClass = result->equivClass = equiv.nextClass++;
    if (equiv.nextClass <= equiv.classCapacity) return KT_OK;
    if (token == nullptr) {
        result->equivClass = 0;
        ++equiv.classCapacity;
        return KT_OK;
    }
    equiv.classCapacity = equiv.nextClass * 4 / 3;
    return ReallocateMappings(token, equiv.classCapacity);
}

// Walks the number at *p from node: leading zeros before a digit are
// passed over, every digit but the last gets a child (recorded for
// recycling when made), the last digit's entry gives the class (a recycled
// or new one when it has none). *p ends at the last digit, *node at the
// last entry's child.
StatusCode LookupNumberClass(EngineInstance *instance, EquivNode **node, EngineToken *token, const char **p,
                             EquivResult *result) {
    // A zero is dropped only while another digit follows, so "007" is walked as 7 and "00" still
    // as 0.
    result->equivClass = 0;
    while (**p == '0' && LookupIsDigit(LookupByte(*p + 1))) ++*p;
    EquivNode *current = *node;
    // In "123" the 1 and the 2 lead down through child nodes and the loop stops at the 3, whose
    // entry carries the class. The number 12 shares the path but has its class on the entry of the
    // 2, so both can exist side by side.
    while (LookupTranslatesToDigit(instance, LookupByte(*p)) && LookupIsDigit(LookupByte(*p + 1))) {
        const uint32_t key = EquivTranslate(instance, LookupByte(*p));
        EquivEntry *entry = EquivFindOrAddEntry(current, key);
        if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
        if (entry->child == nullptr) {
            if ((entry->child = EquivNewNode()) == nullptr) {
                return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
            }
            const StatusCode status = EquivRecordReusableNode(instance->equiv.reuse, current, key);
            if (status != KT_OK) return status;
        }
        current = entry->child;
        ++*p;
    }
    EquivEntry *entry = EquivFindOrAddEntry(current, EquivTranslate(instance, LookupByte(*p)));
    if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
    // The tilde comes from a form matched earlier, when the number is attached to it. For a
    // leading number the result has just been cleared and the flag is not set.
    if (result->tilde != 0) entry->flags |= kEquivTilde;
    result->equivClass = entry->equivClass;
    StatusCode status = KT_OK;
    if (result->equivClass == 0) {
        uint64_t recycled = 0;
        // Recycled classes are used up first, which keeps nextClass and with it the mappings from
        // growing needlessly.
        if (EquivTakeRecycledClass(instance->equiv.reuse, &recycled)) {
            entry->equivClass = result->equivClass = recycled;
        } else {
            status = LookupNewClass(instance, token, entry, result);
        }
    }
    *node = entry->child;
    return status;
}

// Leaves state, numeric, secondClass and the lengths alone, so what a leading number has already
// recorded survives the copy. The extra classes and rules are pointers into the entry, not owned
// by the result.
void LookupCopyEntry(const EquivEntry &entry, EquivResult *result) {
    result->equivClass = entry.equivClass;
    result->ruleNumber = entry.ruleNumber;
    result->tilde = (entry.flags & kEquivTilde) != 0;
    result->star = (entry.flags & kEquivStar) != 0;
    result->numberBefore = (entry.flags & kEquivNumberBefore) != 0;
    result->attr9 = (entry.flags & kEquivAttrAcrossBlanks) != 0;
    result->attr13 = (entry.flags & kEquivAttrReported) != 0;
    result->attr8 = (entry.flags & kEquivAttrCountLetters) != 0;
    result->formNumber = entry.formNumber;
    result->extraClasses = entry.extras != nullptr ? entry.extras->classes : nullptr;
    result->extraRules = entry.extras != nullptr ? entry.extras->rules : nullptr;
    result->extraCount = entry.extras != nullptr ? entry.extras->count : 0;
}

// Declared ahead because LookupLeadingNumber and LookupWord call each other. Each nested call
// starts at least one character further on, so the recursion ends with the text.
StatusCode LookupWord(EngineInstance *instance, EngineToken *token, const char **cursor, EquivResult *result,
                      uint32_t mode, uint32_t flags, bool checkNext);

// A number at the start: its class, then a number-before form after it.
// false when the lookup ends here.
StatusCode LookupLeadingNumber(EngineInstance *instance, EngineToken *token, const char *&p, const char *&matched,
                               EquivNode *&node, EquivResult *result, LookupWalk &walk, uint32_t flags,
                               bool &done) {
    result->numeric = 1;
    StatusCode status = LookupNumberClass(instance, &node, token, &p, result);
    if (status != KT_OK) return status;
    // The number by itself is already a match. If nothing longer is found behind it, the look-up
    // ends on its last digit.
    matched = p;
    const char *after = p + 1;
    if (*after == '\0') {
        result->state |= kEquivStateEndsWord;
        done = true;
        return KT_OK;
    }
    const char *word = after;
    while (*word != '\0' && LookupIsBlank(LookupByte(word))) ++word;
    // In "12 34" a second number follows the blank. It cannot be a form belonging to the first, so
    // only 12 is taken.
    if (word != after && LookupIsDigit(LookupByte(word))) {
        done = true;
        return KT_OK;
    }
    walk.blankAfterNumber = word != after;
    // The form behind the number is looked up with its own result and cursor, so a failed attempt
    // leaves the number's class and position untouched.
    EquivResult following{};
    const char *wordCursor = word;
    status = LookupWord(instance, token, &wordCursor, &following, 1, flags, true);
    if (status != KT_OK) return status;
    // Across a blank the form also needs the attribute that permits it. The number stays in
    // equivClass and the form goes to secondClass, and the match then reaches to the last
    // character of the form.
    if (following.numberBefore != 0 && (!walk.blankAfterNumber || following.attr9 != 0)) {
        result->secondClass = following.equivClass;
        result->ruleNumber = following.ruleNumber;
        result->formNumber = following.formNumber;
        result->state |= kEquivStateEndsWord;
        matched = wordCursor;
        done = true;
        return KT_OK;
    }
    // No such form was found, so the walk goes on from the number's own child node at the next
    // word. The end of the match stays on the last digit until an entry there matches.
    walk.checkNext = true;
    p = word;
    return KT_OK;
}

// On success the cursor is left on the last matched character, not behind it. When nothing matches
// it stays where it was, with class 0 and length 1, and on an error it is not moved at all.
StatusCode LookupWord(EngineInstance *instance, EngineToken *token, const char **cursor, EquivResult *result,
                      uint32_t mode, uint32_t flags, bool checkNext) {
    *result = EquivResult{};
    const char *start = *cursor;
    const char *p = start;
    const char *matched = start;
    LookupWalk walk;
    walk.checkNext = checkNext;
    EquivNode *node = instance->equiv.root;
    if (node == nullptr || *p == '\0') {
        result->length = 1;
        result->letterCount = 1;
        return KT_OK;
    }

    bool done = false;
    if (LookupTranslatesToDigit(instance, LookupByte(p))) {
        if (mode == 1) result->state |= kEquivStateMode1;
        const StatusCode status =
            LookupLeadingNumber(instance, token, p, matched, node, result, walk, flags, done);
        if (status != KT_OK) return status;
    }

    const EquivEntry *last = nullptr;
    bool lastStepMatched = false;
    // After a leading number, node is the child of its last digit and may be null, in which case
    // no longer form starts with that number.
    if (!done && node != nullptr && EquivTranslate(instance, LookupByte(p)) != 0) {
        if (mode == 1) {
            result->state |= kEquivStateMode1;
            if (!EquivIsLetter(LookupByte(p + 1))) {
                result->state |= kEquivStateSecondNotLetter | kEquivStateEndsWord;
            }
        }
        for (;;) {
            const EquivEntry *entry = EquivFindEntry(node, EquivTranslate(instance, LookupByte(p)));
            if (entry == nullptr) break;
            if (!EquivIsLetter(LookupByte(p))) walk.allLetters = false;
            // Plus mode lasts only while each entry on the path carries the flag. One without it
            // ends the mode for the rest of the walk.
            if (walk.plusMode && (entry->flags & kEquivPlusForm) == 0) walk.plusMode = false;
            const unsigned char next = LookupByte(p + 1);
            const bool nextSignificant = next != 0 && EquivTranslate(instance, next) != 0;
            // Keeps a form from matching the front part of a longer word. With checkNext on, FLAT
            // is refused in "FLATS" if S translates to a nonzero value, but accepted in "FLAT5",
            // and in "FLAT-" because only letters came before the hyphen.
            const bool blockedByNext = walk.checkNext && (entry->flags & kEquivCutAtPlus) == 0 && nextSignificant &&
                                       !LookupIsDigit(next) && !(walk.allLetters && next == '-');
            // An entry with class 0 is only a step on the way to a longer form. The flag is set
            // anew at every step, so after the loop it tells whether the very last entry visited
            // was a match.
            lastStepMatched = entry->equivClass != 0 && !blockedByNext &&
                              !(walk.skipped && (entry->flags & kEquivAttrNotAfterSkip) != 0) &&
                              !(walk.blankAfterNumber && (entry->flags & kEquivAttrAcrossBlanks) == 0);
            // A later match overwrites an earlier one, so the longest form wins. If the walk goes
            // on and fails, the result and position of the last match remain.
            if (lastStepMatched) {
                matched = p;
                last = entry;
                LookupCopyEntry(*entry, result);
                if (!EquivIsLetter(next)) result->state |= kEquivStateEndsWord;
                if ((entry->flags & kEquivAttrResult100) != 0) {
                    result->state |= kEquivStateResult100;
                } else {
                    result->state &= ~kEquivStateResult100;
                }
                if (walk.firstMatch) walk.plusMode = (entry->flags & kEquivPlusForm) != 0;
                walk.firstMatch = false;
            }
            ++p;
            size_t passed = 0;
            // Characters that translate to 0 are stepped over without a node of their own. They
            // count towards the length only if a match follows them, and from here on entries that
            // may not come after a skip are refused.
            while (*p != '\0' && EquivTranslate(instance, LookupByte(p)) == 0) {
                ++p;
                ++passed;
            }
            if (passed > 0) {
                walk.checkNext = true;
                walk.skipped = true;
            }
            // Outside mode 1 the walk gets past its first character only if that entry matched as
            // a plus form. A digit stops the walk in any mode, since numbers are handled
            // separately.
            const bool goOn = (flags & kEquivLookupFirstOnly) == 0 && (mode == 1 || walk.plusMode) &&
                              entry->child != nullptr && *p != '\0' && !LookupIsDigit(LookupByte(p)) &&
                              EquivTranslate(instance, LookupByte(p)) != 0;
            if (!goOn) break;
            node = entry->child;
        }
    }

    // A number attached to the form. The search starts at the form's last
    // matched character, not where the walk stopped: a walk that went on
    // into the form's number node may have stopped on a letter after it,
    // and passing over that letter would attach a number the text does not
    // put right after the form ("FLATS 5", "FLAT A5").
    if (*p != '\0' && lastStepMatched && result->equivClass != 0 && last != nullptr &&
        (last->flags & (kEquivNumberAfter | kEquivNonRangeAfter)) != 0) {
        const uint64_t lastFlags = last->flags;
        const char *q = matched;
        // Normally the number must be the next character with a translation of its own. If blanks
        // translate to 0, the search in "FLAT 5" goes from the T over the blank to the 5.
        if (!LookupIsDigit(LookupByte(q))) {
            ++q;
            while (*q != '\0' && EquivTranslate(instance, LookupByte(q)) == 0) ++q;
        }
        bool take = LookupIsDigit(LookupByte(q));
        if (take && (lastFlags & kEquivNonRangeAfter) != 0) {
            int32_t lo = 0, hi = 0;
            char loLetter = 0, hiLetter = 0;
            uint32_t step = 0;
            uint64_t info = 0;
            // A form with this flag takes a single number but not a range such as "5-7". Only the
            // verdict is used, and the range's parts are dropped.
            take = GlueIsRangeForm(instance, "-", q, &lo, &loLetter, &hi, &hiLetter, &step, nullptr, &info) == 0;
        }
        if (take) {
            matched = q;
            result->numeric = 1;
            EquivNode *from = nullptr;
            // Walked from the root, the number gets the same class as it has alone and the form's
            // class moves to secondClass. Otherwise it is walked below the form, and equivClass
            // becomes a class for form and number together. The move must come first, because
            // LookupNumberClass begins by setting equivClass to 0.
            if ((lastFlags & kEquivNumberFromRoot) != 0) {
                result->secondClass = result->equivClass;
                from = instance->equiv.root;
            } else {
                // The walk itself only reads entries, but here the form may need its first child
                // node to hang the number on.
                auto *entry = const_cast<EquivEntry *>(last);
                if (entry->child == nullptr && (entry->child = EquivNewNode()) == nullptr) {
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
                }
                from = entry->child;
            }
            const StatusCode status = LookupNumberClass(instance, &from, token, &matched, result);
            if (status != KT_OK) return status;
        }
    }

    *cursor = matched;
    // Both ends are part of the match, so "FLAT 5" has length 6.
    result->length = static_cast<uint32_t>(matched - start + 1);
    result->letterCount = 1;
    // Counts letters and digits only, judged after the code page mapping. "FLAT 5" gives 5,
    // because the blank is left out.
    if (result->attr8 != 0) {
        uint32_t count = 0;
        for (const char *c = start; c <= matched; ++c) {
            const unsigned char plain = gachAsciiCodePage[LookupByte(c)];
            if ((gabyAsciiAttr[plain] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) ++count;
        }
        result->letterCount = count;
    }
    return KT_OK;
}

}  // namespace

// The unnamed parameter has no effect. checkNext starts as false, so a form may end inside a word
// until a leading number or a skipped character turns the check on.
StatusCode ReferenceGetEquivalence(EngineInstance *instance, EngineToken *token, const char **cursor,
                                   EquivResult *result, uint32_t mode, uint32_t, uint32_t flags) {
    return LookupWord(instance, token, cursor, result, mode, flags, false);
}

}  // namespace kt::engine::lookup_reference
