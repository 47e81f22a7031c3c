// Example addresses, premise push lists and the compiled push rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_lld.h"

struct CountryData;

namespace kt::cdf {

struct AncillaryPlugin;  // cdf_ancillary.h

// Kinds of a rule node.
enum RuleNodeKind : uint32_t {
    kRuleLeaf = 0,       // an element specifier, or nothing
    kRuleAnd = 1,        // "." between two operands
    kRuleOr = 2,         // "+" between two operands
    kRuleNot = 3,        // "!" before its operand
    kRuleAlpha = 4,      // "a": the operand's text has letters and no digit
    kRuleNumeric = 5,    // "n": the operand's text has a digit
    kRuleFrom = 6,       // "h": the pushed text came from the element the leaf names
};

constexpr size_t kRuleLeafSize = 11;     // at most 10 characters
constexpr size_t kRuleActionSize = 16;
constexpr size_t kRuleActionLength = 9;  // characters kept of an action

// One node of a rule condition (32 bytes). The operands are allocated
// separately and owned by their parent; a unary node uses ptFirst only.
struct RuleNode {
    uint32_t dwKind;                     // RuleNodeKind
    char sLeaf[kRuleLeafSize];           // leaf text (kind 0)
    RuleNode *ptFirst;
    RuleNode *ptSecond;
};
static_assert(sizeof(RuleNode) == 32);

// A compiled rule (48 bytes): the action (the text after the separator)
// and the root of its condition, held in place.
struct CompiledRule {
    char sAction[kRuleActionSize];
    RuleNode tRoot;
};
static_assert(sizeof(CompiledRule) == 48);

// Compiles "condition<separator>action" into *rule, which is overwritten
// (a tree it held must have been freed). Returns 0, KT_ERR_CDF_RULE_LIST
// for a text that does not compile, or KT_ERR_NO_MEMORY when a node cannot
// be allocated, without signalling either; on failure the nodes built so
// far are freed and *rule is zeroed. Recursion goes as deep as parentheses
// and prefixes nest, so at most half the text's length.
StatusCode CompileRule(CompiledRule *rule, const char *text, char separator);

// Frees the node trees of `count` rules (not the array itself). Returns 0.
StatusCode DestroyPushInvalidRules(CompiledRule *rules, uint32_t count);

// One example address: its record and its description, both owned.
struct ExampleAddress {
    LLD *ptAddress;
    char *psDescription;
};

// One element of a push list: object, level and item.
struct PushElement {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
};

constexpr uint32_t kPushListAlpha = 0;      // PushInvalidAlpha
constexpr uint32_t kPushListNumeric = 1;    // PushInvalidNumeric
constexpr uint32_t kPushListSize = 4;
constexpr uint32_t kHighlightListSize = 8;  // HighlightUnknownPremise

// The block's part of the CountryData record (zeroed at creation).
struct PushBlock {
    uint32_t dwExampleCount;             // at least 1 once loaded
    ExampleAddress *ptExamples;
    int32_t aiPushCount[2];              // by kPushListAlpha / kPushListNumeric
    PushElement aatPush[2][kPushListSize];
    uint32_t dwHighlightCount;
    PushElement atHighlight[kHighlightListSize];
    uint32_t dwRuleCount;
    CompiledRule *ptRules;               // PushInvalidRule, in order
    const AncillaryPlugin *ptAncillary;  // set by SetAncillaryPlugins; none: the default
};

// Entry 0 of the examples, the blank address "A blank address"; every
// handle has it, the generic model's included. 0 or -1001.
StatusCode AddBlankExample(CountryData *cd);

// Loaders of the block, run in the loading sequence of the handle. Each
// reads its keys through the handle's lookup (GetCDFStr, section as
// given) from the CDF environment and gives 0 or the failing status,
// signalled at level 1 where it arose; what was loaded stays in the block
// for DeletePushBlock.
//
// The examples: entry 0 the blank address, then ExampleAddress1, 2, ...
// with their element lines. -1001 when memory runs out, or PopulateItem's
// status.
StatusCode LoadExampleAddresses(CountryData *cd, HINI cdf, const char *section);
// PushInvalidAlpha, PushInvalidNumeric and HighlightUnknownPremise;
// KT_ERR_CDF_ORDER "Invalid push string" for an element that is not an
// object letter followed by two characters.
StatusCode LoadPushInvalid(CountryData *cd, HINI cdf, const char *section);
// The PushInvalidRule lines, or for the base country "USA" read without a
// section and without such lines the built-in rules; the compiler's status
// when a line does not compile, -1001 without memory.
StatusCode LoadPushInvalidRules(CountryData *cd, HINI cdf, const char *section);

// Frees the examples and the compiled rules and clears the block. Any
// state of a partly loaded block is accepted.
void DeletePushBlock(CountryData *cd);

// Frees an example's address record with its objects, levels, tags and
// texts; null is accepted.
void DestroyExampleAddress(LLD *address);

// Makes sure an element exists in the address and gives its tag a new text.
// objectIndex, *levelIndex and *tagIndex name the object, level and tag
// to write; an index equal to the count of its array (the object count,
// the object's level count, the level's tag count) appends a new object of
// the code `object` (no levels: *levelIndex becomes 0), a new level
// numbered `level` (no tags: *tagIndex becomes 0) or a new tag numbered
// `item`. No index may be above its count. The tag's text becomes `separators` bytes 0x11 (none for 0xffff)
// followed by text; the previous text pointer goes to *previous (the
// caller then owns it; none for a new tag) and *pushed becomes 1.
// 0, or KT_ERR_NO_MEMORY "PushInvalidPremise" with the tag untouched
// (objects and levels appended stay in the address).
StatusCode PopulateItem(LLD *address, const char *text, uint32_t objectIndex, uint32_t *levelIndex,
                        uint32_t *tagIndex, char **previous, int *pushed, uint32_t object, uint32_t level,
                        uint32_t item, uint32_t separators);

}  // namespace kt::cdf
