// A premise suffix typed after the premise number of the match (17 TER,
// 12 B, 12BIS) that the premise of the match's data lacks: the match stands
// for a neighbouring premise rather than the one typed, and the typed
// suffix is input the address does not account for. Such a match is a
// guess, never a confirmed address, as for any premise the input does not
// confirm.
#include <cstring>

#include "kt_lld.h"
#include "kt_string.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_post.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFrxSuffixGuessConfidence = 5;
constexpr size_t kFrxSuffixNumberSize = 16;

bool FrxSuffixIsBlank(char c) { return c == ' ' || c == '\t'; }
bool FrxSuffixIsDigit(char c) { return c >= '0' && c <= '9'; }

// The first alternative of a tag text of the match's data (alternatives and
// sub-items are separated by control bytes), upper case.
void FrxSuffixDataText(const LLD *lld, uint32_t tag, char *out, size_t size) {
    char text[kFrxPostTextSize] = {};
    GetTagText(lld, KT_OBJ_PREMISE, 0, tag, nullptr, text, sizeof text, 0);
    size_t n = 0;
    while (n + 1 < size && static_cast<unsigned char>(text[n]) >= ' ') {
        out[n] = text[n] >= 'a' && text[n] <= 'z' ? static_cast<char>(text[n] - 'a' + 'A') : text[n];
        ++n;
    }
    out[n] = '\0';
}

// The typed suffix word (length n) names the data's suffix: the same word,
// or its first letter alone (B for BIS).
bool FrxSuffixNamesData(const char *typed, uint32_t n, const char *data) {
    if (data[0] == '\0' || n == 0) return false;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (n == 1) return upper(typed[0]) == data[0];
    if (std::strlen(data) != n) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (upper(typed[i]) != data[i]) return false;
    return true;
}

// The token's text opens with the number (blanks before it allowed) and a
// premise suffix follows it that the data's suffix is not.
bool FrxSuffixTokenUnconfirmed(const EngineInstance *instance, const EngineToken &token, const char *number,
                               const char *dataSuffix) {
    const char *p = token.text;
    const char *end = token.text + strnlen(token.text, sizeof token.text);
    while (p < end && FrxSuffixIsBlank(*p)) ++p;
    const size_t digits = std::strlen(number);
    if (static_cast<size_t>(end - p) <= digits || std::strncmp(p, number, digits) != 0 || FrxSuffixIsDigit(p[digits]))
        return false;
    p += digits;
    TextBlock after{};
    std::strncpy(after.text, p, kTextBlockTextSize - 1);
    uint32_t at = 0;
    while (at < kTextBlockTextSize && FrxSuffixIsBlank(after.text[at])) ++at;
    uint32_t stop = 0;
    if (FRXRecognisePremiseSuffix(instance, after, 0, &stop) == 0 || stop <= at) return false;
    uint32_t length = stop - at;
    while (length > 0 && FrxSuffixIsBlank(after.text[at + length - 1])) --length;
    return !FrxSuffixNamesData(after.text + at, length, dataSuffix);
}

// Removes the retained element items of the premise suffix.
void FrxSuffixDropRetained(FRXMatchInfo *info) {
    if (info->retainItems == nullptr) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < info->retainCount; ++i) {
        const RetainItem &item = info->retainItems[i];
        const bool suffix = item.retainAsText == 0 && item.element.objectCode == KT_OBJ_PREMISE &&
                            item.element.level == 0 && item.element.tag == 1;
        if (!suffix) info->retainItems[kept++] = item;
    }
    info->retainCount = kept;
}

}  // namespace

bool FRXTypedSuffixUnconfirmed(const EngineInstance *instance, const MatchRecord &match) {
    if (instance == nullptr || match.lld == nullptr) return false;
    // The suffix was written from the input: the data's premise had none.
    if ((match.countryInfo & kFrxInfoPremiseSuffix) != 0) return true;
    char number[kFrxSuffixNumberSize] = {};
    FrxSuffixDataText(match.lld, 0, number, sizeof number);
    if (number[0] == '\0') return false;
    for (const char *c = number; *c != '\0'; ++c)
        if (!FrxSuffixIsDigit(*c)) return false;
    char suffix[kFrxPostTextSize] = {};
    FrxSuffixDataText(match.lld, 1, suffix, sizeof suffix);
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; tokens.records != nullptr && t < tokens.count; ++t)
        if (FrxSuffixTokenUnconfirmed(instance, tokens.records[t], number, suffix)) return true;
    return false;
}

void FRXMarkUnconfirmedSuffix(const EngineInstance *instance, MatchRecord *match) {
    if (!FRXTypedSuffixUnconfirmed(instance, *match)) return;
    match->frx.unplacedText = 1;
    // A suffix written from the input names no premise of the data: it
    // leaves the match's data and its retained item, and stays unused input.
    if ((match->countryInfo & kFrxInfoPremiseSuffix) != 0) {
        const OLT suffix{KT_OBJ_PREMISE, 0, 1};
        KTLL2_RemoveElement(match->lld, &suffix);
        match->countryInfo &= ~kFrxInfoPremiseSuffix;
        FrxSuffixDropRetained(&match->frx);
    }
    if (match->confidence > kFrxSuffixGuessConfidence) match->confidence = kFrxSuffixGuessConfidence;
}

StatusCode FRXTakeLetterSuffix(EngineInstance *instance, MatchRecord *match) {
    if (instance == nullptr || match->lld == nullptr || (match->countryInfo & kFrxInfoPremiseSuffix) == 0)
        return KT_OK;
    char letter[kFrxPostTextSize] = {};
    FrxSuffixDataText(match->lld, 1, letter, sizeof letter);
    if (letter[0] == '\0' || letter[1] != '\0') return KT_OK;
    const ResourceWordList &forms = instance->words.premSuffixPost;
    const char *named = nullptr;
    for (uint64_t i = 0; forms.words != nullptr && i < forms.count; ++i) {
        const char *form = forms.words[i];
        if (form == nullptr || form[0] == '\0' || form[1] == '\0') continue;
        const char first = form[0] >= 'a' && form[0] <= 'z' ? static_cast<char>(form[0] - 'a' + 'A') : form[0];
        if (first != letter[0]) continue;
        if (named != nullptr) return KT_OK;  // the letter begins two forms
        named = form;
    }
    bool found = false;
    const StatusCode status = FRXRescanPremiseSuffix(instance, match, named, &found);
    if (status == KT_OK && found) match->countryInfo &= ~kFrxInfoPremiseSuffix;
    return status;
}

}  // namespace kt::engine
