// The compiler of the push rule language: "condition<separator>action",
// the condition built of element leaves, the binary operators "." (and) and
// "+" (or), which bind equally and group to the right, the prefixes "!"
// (not), "a" (alphabetic), "n" (numeric) and "h" (taken from), and
// parentheses.
#include <cstring>
#include <string_view>

#include "countrydata/push/cdf_push.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Where a span stands: a prefix operator is allowed for the whole
// condition and for an operand of "." or "+", not for the operand of
// another prefix operator.
enum class SpanPlace { kWhole, kBinaryOperand, kPrefixOperand };

bool IsPrefixOperator(char c) { return c == '!' || c == 'a' || c == 'h' || c == 'n'; }

uint32_t PrefixKind(char c) {
    switch (c) {
    case '!': return kRuleNot;
    case 'a': return kRuleAlpha;
    case 'n': return kRuleNumeric;
    default: return kRuleFrom;
    }
}

bool IsLowerCase(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_LOWER) != 0; }

// The position of the ")" that closes the "(" at open, or npos.
size_t ClosingParenthesis(std::string_view span, size_t open) {
    int depth = 0;
    for (size_t i = open; i < span.size(); ++i) {
        if (span[i] == '(') ++depth;
        if (span[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// Drops the parentheses around the whole span, as often as they are there.
std::string_view StripParentheses(std::string_view span) {
    while (span.size() >= 2 && span.front() == '(' && ClosingParenthesis(span, 0) == span.size() - 1) {
        span = span.substr(1, span.size() - 2);
    }
    return span;
}

// Frees a node's operands, not the node itself. Chains of binary nodes
// grow through the second operand and are freed in a loop; recursion
// follows first operands only, so its depth is the nesting of
// parentheses and prefixes.
void FreeOperands(RuleNode *node) {
    if (node->ptFirst != nullptr) {
        FreeOperands(node->ptFirst);
        KTFreeFixed(node->ptFirst);
        node->ptFirst = nullptr;
    }
    RuleNode *next = node->ptSecond;
    node->ptSecond = nullptr;
    while (next != nullptr) {
        RuleNode *current = next;
        if (current->ptFirst != nullptr) {
            FreeOperands(current->ptFirst);
            KTFreeFixed(current->ptFirst);
        }
        next = current->ptSecond;
        KTFreeFixed(current);
    }
}

StatusCode NewNode(RuleNode **out) {
    *out = static_cast<RuleNode *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RuleNode)));
    return *out != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
}

StatusCode CompileSpan(std::string_view span, SpanPlace place, RuleNode *node);

// Compiles a span that holds no "." or "+" outside parentheses: a prefix
// operator with its operand, or a leaf.
StatusCode CompileOperand(std::string_view span, SpanPlace place, RuleNode *node) {
    int depth = 0;
    for (size_t i = 0; i < span.size(); ++i) {
        const char c = span[i];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (depth != 0 || !IsPrefixOperator(c)) continue;
        if (i != 0 || place == SpanPlace::kPrefixOperand) return KT_ERR_CDF_RULE_LIST;
        node->dwKind = PrefixKind(c);
        StatusCode status = NewNode(&node->ptFirst);
        if (status != KT_OK) return status;
        return CompileSpan(span.substr(1), SpanPlace::kPrefixOperand, node->ptFirst);
    }
    if (span.find_first_of("()") != std::string_view::npos) return KT_ERR_CDF_RULE_LIST;
    size_t skip = 0;
    while (skip < span.size() && IsLowerCase(span[skip])) ++skip;
    const std::string_view leaf = span.substr(skip, kRuleLeafSize - 1);
    node->dwKind = kRuleLeaf;
    std::memcpy(node->sLeaf, leaf.data(), leaf.size());
    node->sLeaf[leaf.size()] = '\0';
    return KT_OK;
}

// Compiles a span into node. The first "." or "+" outside parentheses
// splits the span; the left part is compiled as the first operand (it
// holds such an operator only inside parentheses, so recursion goes as deep
// as they nest) and the right part continues the chain as the second
// operand.
StatusCode CompileSpan(std::string_view span, SpanPlace place, RuleNode *node) {
    for (;;) {
        span = StripParentheses(span);
        size_t split = std::string_view::npos;
        int depth = 0;
        for (size_t i = 0; i < span.size() && split == std::string_view::npos; ++i) {
            const char c = span[i];
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
            if (depth == 0 && (c == '.' || c == '+')) split = i;
        }
        if (split == std::string_view::npos) return CompileOperand(span, place, node);
        node->dwKind = span[split] == '+' ? kRuleOr : kRuleAnd;
        StatusCode status = NewNode(&node->ptFirst);
        if (status == KT_OK) status = CompileSpan(span.substr(0, split), SpanPlace::kBinaryOperand, node->ptFirst);
        if (status == KT_OK) status = NewNode(&node->ptSecond);
        if (status != KT_OK) return status;
        node = node->ptSecond;
        span = span.substr(split + 1);
        place = SpanPlace::kBinaryOperand;
    }
}

}  // namespace

StatusCode CompileRule(CompiledRule *rule, const char *text, char separator) {
    *rule = CompiledRule{};
    const char *action = std::strchr(text, separator);
    if (action == nullptr || separator == '\0') return KT_ERR_CDF_RULE_LIST;
    KTStrCpyMax(rule->sAction, action + 1, kRuleActionLength + 1);
    const StatusCode status =
        CompileSpan(std::string_view(text, static_cast<size_t>(action - text)), SpanPlace::kWhole, &rule->tRoot);
    if (status != KT_OK) {
        FreeOperands(&rule->tRoot);
        *rule = CompiledRule{};
    }
    return status;
}

StatusCode DestroyPushInvalidRules(CompiledRule *rules, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) FreeOperands(&rules[i].tRoot);
    return KT_OK;
}

}  // namespace kt::cdf
