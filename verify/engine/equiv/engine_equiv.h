// The equivalence store of an engine instance: every word of the input and
// of the data maps to an equivalence class number (letters in any case and
// accent, the country's declared variants, the numbers 0 to 1999, the
// range characters, the server-side filters), held as a character trie
// built once from the initialise request's equivalence texts. Numbers of an
// input that the store does not hold get fresh classes during a search,
// handed back before the next one.
//
// Classes: 0 none, 2 every range character, the others in the order of the
// build. The trie's nodes are compact (only the children present, sorted by
// translated character); the extra classes of a form live out of line.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;

// Entries of an equivalence rule's table: ObjectCode x 52 + level x 13 + tag.
inline constexpr uint32_t kEquivRuleEntries = 624;

// One equivalence rule of the initialise request (numbered from 1 in the
// order sent).
struct EquivalenceRule {
    uint32_t type;                 // 1 or 2
    uint32_t *table;               // owned; kEquivRuleEntries entries
};

struct EquivNode;  // the trie's node, private to the store

// Fresh number classes of a search, handed back by RecycleEquivalences.
struct ReuseEquivStore;

// The forms of the last data text cut, for the next cut of it (engine_equiv_memo.h).
struct EquivTextMemo;

// The store's part of the instance.
struct EngineEquivalences {
    EquivNode *root;               // owned
    uint64_t nextClass;
    uint64_t classCapacity;        // classes the token base tables are grown to
    uint64_t formCounter;          // numbers the stored forms from 0
    uint32_t ruleCount;
    EquivalenceRule *rules;        // owned
    ReuseEquivStore *reuse;        // owned
    uint32_t scoreSkipCount;
    uint64_t *scoreSkipClasses;    // owned; one per score-skip character
    EquivTextMemo *textMemo;       // owned; made by the first cut kept
};

// The class of every range character.
inline constexpr uint64_t kEquivRangeClass = 2;
// Most extra classes one form carries (match attribute kEquivAttrExtras).
inline constexpr uint32_t kEquivMaxExtras = 5;

// Entry flags. The low 16 bits hold the line's match attribute "[n]".
inline constexpr uint64_t kEquivAttrCountLetters = 0x100;   // count letters and digits of the match
inline constexpr uint64_t kEquivAttrAcrossBlanks = 0x200;   // may follow a number across blanks
inline constexpr uint64_t kEquivAttrNotAfterSkip = 0x1000;  // not matched after skipped characters
inline constexpr uint64_t kEquivAttrReported = 0x2000;      // reported to the caller
inline constexpr uint64_t kEquivAttrExtras = 0x4000;        // may carry extra classes
inline constexpr uint64_t kEquivAttrResult100 = 0x8000;     // reported as state bit 0x100
inline constexpr uint64_t kEquivPlusForm = 0x100000;        // form began with '+'
inline constexpr uint64_t kEquivCutAtPlus = 0x200000;       // form cut at an inner '+'
inline constexpr uint64_t kEquivNumberFromRoot = 0x1000000; // "#" token: attached number from the root
inline constexpr uint64_t kEquivSharedChild = 0x2000000;    // child is the line's shared number node
inline constexpr uint64_t kEquivStar = 0x4000000;           // "*" token
inline constexpr uint64_t kEquivNumberAfter = 0x10000000;   // "FORM #": a number follows
inline constexpr uint64_t kEquivNonRangeAfter = 0x20000000; // "FORM @": a non-range number follows
inline constexpr uint64_t kEquivNumberBefore = 0x40000000;  // "# FORM": the form follows a number
inline constexpr uint64_t kEquivTilde = 0x80000000;         // "~" token

// State bits of a lookup result.
inline constexpr uint32_t kEquivStateResult100 = 0x100;
inline constexpr uint32_t kEquivStateSecondNotLetter = 0x1000;
inline constexpr uint32_t kEquivStateMode1 = 0x2000;
inline constexpr uint32_t kEquivStateEndsWord = 0x4000;

// Lookup flag: stop after the first character.
inline constexpr uint32_t kEquivLookupFirstOnly = 0x2000;

// One lookup's result; cleared by every lookup.
struct EquivResult {
    uint64_t equivClass;           // 0 when none
    uint64_t secondClass;          // number then form: the form's; form then number from the root: the form's
    uint32_t numeric;              // the match holds a number
    uint32_t tilde;
    uint32_t star;
    uint32_t numberBefore;
    uint32_t attr9;                // attribute 0x200
    uint32_t attr13;               // attribute 0x2000
    uint32_t attr8;                // attribute 0x100
    uint32_t state;                // kEquivState* bits
    uint32_t length;               // characters from the start to the last matched one
    uint32_t letterCount;          // letters and digits matched (attribute 0x100), else 1
    uint64_t ruleNumber;
    uint64_t formNumber;
    const uint64_t *extraClasses;  // the matched entry's extras (extraCount of them)
    const uint64_t *extraRules;
    uint32_t extraCount;
};

// Translation of a character for the instance: the table's value; a
// character the table ignores counts as itself when it is one of the
// instance's user range characters, and '#' counts for a USA instance.
// Always below 128.
uint32_t Translation(const EngineInstance *instance, unsigned char c);

// Builds the store from the equivalence texts: length bytes of
// NUL-terminated lines (the rest of the initialise request). The first
// failure ends the build; what was stored stays.
StatusCode AddAllEquivalences(EngineInstance *instance, const char *text, uint64_t length);

// Looks up the longest form at *cursor; on return *cursor points at the
// last character consumed and result is filled. token (or null) is the
// token whose class arrays grow when a number takes a new class; without
// one such a class is reported as 0. mode 1 walks forms of several
// characters, mode 0 one character (a '+' form continues). flags
// kEquivLookupFirstOnly stops after the first character; other bits and
// reserved have no effect.
StatusCode GetEquivalence(EngineInstance *instance, EngineToken *token, const char **cursor, EquivResult *result,
                          uint32_t mode, uint32_t reserved, uint32_t flags);

// 1 when the text is not empty and its first character is of the range
// class (a mode-0 lookup), else 0.
int EquivIsRange(EngineInstance *instance, EngineToken *token, const char *text);

// The entry of rule number (from 1) for the element, when the rule's type
// is 1 or 2; else 0.
uint32_t TestEquivalenceRule(const EngineInstance *instance, uint64_t ruleNumber, const OLT &element);

// The classes of the score-skip characters; the status of the last lookup.
StatusCode AddScoreSkipEquivalences(EngineInstance *instance);

// The recycling store of a search's fresh number classes.
StatusCode CreateReuseEquivStore(ReuseEquivStore **store);
// Frees the number nodes made during the last search and keeps their
// classes for reuse.
StatusCode RecycleEquivalences(ReuseEquivStore *store);
// Frees the recycling store.
void DestroyReuseEquivs(ReuseEquivStore *store);

// Frees every node below node (not node itself; shared number nodes once).
void DestroyEquivalences(EngineInstance *instance, EquivNode *node);
// Frees the trie, the rules, the recycling store and the score-skip
// classes, and empties the part.
void DestroyEquivalenceStore(EngineEquivalences *equiv);

// Grows the token's three class arrays to count classes (contents kept,
// the added part zeroed) and records the count.
StatusCode ReallocateMappings(EngineToken *token, uint64_t count);

// ---- What the store reads from the other settings groups ------------------
// The instance's server-side filter texts.
uint32_t EquivServerFilterCount(const EngineInstance *instance);
const char *EquivServerFilterText(const EngineInstance *instance, uint32_t index);
// The score-skip characters (NUL-terminated; "" when none).
const char *EquivScoreSkipChars(const EngineInstance *instance);

}  // namespace kt::engine
