// The input texts a French match retains: one item per retained text block
// (its text rebuilt from the typed input with replacements, keyword
// expansions and rescans), ordered text items first, and the texts of the
// instances 0-4 of one element joined into one item.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "kernel/memory/kt_allocator.h"
#include "kt_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_state.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// Turns the blocks marked for retention by the classifier into the retained items of a match. Each
// block's text is rebuilt first, and a rebuild that changes the length also moves the positions of
// later blocks and replacements in the shared rule state. The items are then reversed, sorted and
// joined, in that order, since the sort relies on the order the reversal left. The item array
// belongs to the match information and is reused between calls.
constexpr int kRetainAccentStyle = '!';
// One of these mark bits is enough to keep the replacements in the block's text.
constexpr uint64_t kRetainMarksKeepReplacements = 0x600;
constexpr uint64_t kRetainMarksNoExpansion = 0x80;
// Position flags relative to the blocks of the anchor element that FRXGroupRetainItems looks up.
constexpr uint32_t kRetainFoundBefore = 0x800, kRetainFoundAfter = 0x400;
constexpr uint32_t kRetainWhole = 1, kRetainPart = 2;

// Copies text into a 96-byte field, cut at 95 characters.
void RetainStore(char *field, const kt::String &text) {
    const size_t n = std::min(text.size(), kFrxTextMax);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Gives the text without diacritics, which is the form both block texts and replacement texts take
// here.
kt::String RetainPlain(const char *text) {
    char plain[kEngineTextSize] = {};
    KTRemoveDiacriticsEx(0, kRetainAccentStyle, plain, sizeof plain, text, KT_STR_WHOLE);
    return plain;
}

// Pre-processing replacements inside the block stand in the text unless the
// block is a mapped or classified street-like element of instance 0.
bool RetainUsesReplacements(const TextBlock &b) {
    if ((b.marks & kRetainMarksKeepReplacements) != 0 || (b.mapped == 0 && b.classified == 0)) return true;
    // From here on the block is mapped or classified, and its first candidate alone decides. A
    // block without candidates takes the replacements.
    if (b.candidateCount == 0) return true;
    const BlockElement &c = b.candidates[0];
    return (c.objectCode != KT_OBJ_STREET && FRXIsL42(c) == 0) || c.instance != 0;
}

// Puts the replacement texts of the block's token into the text and keeps all stored positions in
// step with the new length. It changes the block's lastChar, the following blocks and the token's
// replacement table.
void RetainApplyReplacements(EngineInstance *instance, FrxRuleState &frx, uint32_t index, kt::String &text) {
    TextBlock *blocks = frx.textBlocks;
    TextBlock &b = blocks[index];
    const EngineTokenArray &tokens = instance->input.address;
    // Text that the classifier put in front has no input token, hence no replacements.
    if (b.tokenIndex >= kTextBlockEntreeToken || tokens.records == nullptr || b.tokenIndex >= tokens.count) return;
    EngineToken &token = tokens.records[b.tokenIndex];
    if (token.replacements == nullptr || !RetainUsesReplacements(b)) return;
    for (uint32_t k = token.replacementCount; k-- > 0;) {
        const TextReplacement &r = token.replacements[k];
        const uint64_t start = r.inputPosition, end = uint64_t{r.inputPosition} + r.inputLength;
        // Only a replacement lying wholly inside the block is applied. The end is exclusive and
        // lastChar inclusive, hence the + 1. For a block from 10 to 19, a replacement at 12 of
        // length 5 ends at 17, within the limit of 20, and starts at offset 2 of the text.
        if (start < b.firstChar || end > uint64_t{b.lastChar} + 1) continue;
        const size_t offset = start - b.firstChar;
        if (offset > text.size()) continue;
        const size_t length = std::min<size_t>(r.inputLength, text.size() - offset);
        const size_t before = text.size();
        text.replace(offset, length, RetainPlain(r.text));
        // What does not fit the field is cut; positions follow the text
        // as it is kept.
        if (text.size() > kFrxTextMax) text.resize(std::max(kFrxTextMax, offset));
        // Measured on the text after the cut. A 94-character text in which 2 characters become 5
        // would reach 97, is cut to 95, and so gives a shift of 1 rather than 3.
        const int32_t delta = static_cast<int32_t>(static_cast<int64_t>(text.size()) - static_cast<int64_t>(before));
        // With an unchanged length all stored positions are still right.
        if (delta == 0) continue;
        // Worked out in 64 bits because the shift is negative when the replacement is shorter than
        // the input.
        b.lastChar = static_cast<uint32_t>(static_cast<int64_t>(b.lastChar) + delta);
        FRXShiftFollowingBlocks(blocks, index, frx.textBlockCount, delta);
        FRXShiftReplacementPositions(token.replacements, token.replacementCount, r.inputPosition, delta);
    }
}

bool RetainIsWhite(char c) { return FRXTextIsWhite(c); }

// The expansion in the case of the text it replaces.
kt::String RetainExpansionCase(const kt::String &found, const char *expansion) {
    kt::String e = expansion;
    const auto lower = [](char c) { return static_cast<char>(gachAnsiLowerCase[static_cast<unsigned char>(c)]); };
    const auto isLower = [](char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_LOWER) != 0; };
    const auto isUpper = [](char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_UPPER) != 0; };
    // With the stored expansion AVENUE, av gives avenue, Av gives Avenue, and AV leaves it as
    // stored. A single capital also leaves it unchanged, as there is no second letter to judge by.
    if (!found.empty() && isLower(found[0])) {
        std::transform(e.begin(), e.end(), e.begin(), lower);
    } else if (found.size() > 1 && isUpper(found[0]) && isLower(found[1]) && !e.empty()) {
        std::transform(e.begin() + 1, e.end(), e.begin() + 1, lower);
    }
    return e;
}

void RetainExpandKeywords(const EngineInstance *instance, const TextBlock &b, kt::String &text) {
    if (b.keywordFound == 0 || (b.marks & kRetainMarksNoExpansion) != 0) return;
    if (b.afnorLine != 2 && b.afnorLine != 3 && FRXIsL42(b.retainElement) == 0) return;
    const PairList &list = instance->words.keywordsToExpand;
    // Keywords are tried in list order on the text as already changed, so an earlier expansion is
    // visible to later keywords. Each keyword is replaced once at most, and only its first
    // occurrence is considered.
    for (uint64_t k = 0; list.keys != nullptr && list.values != nullptr && k < list.count; ++k) {
        const char *keyword = list.keys[k];
        const size_t length = keyword != nullptr ? std::strlen(keyword) : 0;
        if (length == 0 || list.values[k] == nullptr) continue;
        // The search runs on an upper-case copy of equal length, so a position found there is
        // valid in the original text, whose case is still needed for the expansion.
        kt::String upper(text);
        for (char &c : upper) c = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
        const size_t at = upper.find(keyword);
        if (at == std::string::npos) continue;
        const size_t end = at + length;
        if (at != 0 && !RetainIsWhite(text[at - 1])) continue;
        const bool endsWithDot = keyword[length - 1] == '.';
        // A keyword must end at white space or at the end of the text, unless it ends with a dot.
        // Thus AV. is accepted in AV.FOCH.
        if (end < text.size() && !RetainIsWhite(text[end]) && !endsWithDot) continue;
        kt::String expansion = RetainExpansionCase(text.substr(at, length), list.values[k]);
        // Supplies the blank missing after a dotted keyword: AV.FOCH becomes AVENUE FOCH, not
        // AVENUEFOCH.
        if (end < text.size() && !RetainIsWhite(text[end])) expansion += ' ';
        text.replace(at, length, expansion);
    }
}

// Rearranges the text of a block marked for rescan. The work is done in a character field because
// the rotation helpers edit in place.
void RetainRescan(const TextBlock &b, kt::String &text) {
    if (b.rescan == 0) return;
    char field[kEngineTextSize] = {};
    RetainStore(field, text);
    const size_t expansionLength = strnlen(b.expansion, kTextBlockExpansionSize);
    if (expansionLength == 0) {
        // Without an expansion the text is only rotated at the keyword, and an offset of 0 leaves
        // it as it is.
        if (b.keywordOffset != 0) FRXRotateText(field, b.keywordOffset);
    } else {
        if (b.keywordOffset == 0) FRXMoveFirstWordToEnd(field);
        const char *blank = std::strchr(field, ' ');
        // The expansion replaces the leading word only if it is no longer than that word. BD has 2
        // characters and fits over the 6 of BOULEV, so BOULEV FOCH becomes BD FOCH. Otherwise, or
        // if there is no blank, the field is taken without substitution.
        if (blank != nullptr && expansionLength <= static_cast<size_t>(blank - field)) {
            text = kt::String(b.expansion, expansionLength) + blank;
            return;
        }
    }
    text = field;
}

bool RetainIsText(const RetainItem &item) { return item.retainAsText != 0; }

auto RetainElementKey(const RetainItem &item) {
    const FrenchListElement &e = item.element;
    return std::make_tuple(e.objectCode, e.level, e.tag, e.instance);
}

// a stands before b but should follow it.
bool RetainOutOfOrder(const RetainItem &a, const RetainItem &b) {
    // Texts come before elements. Two texts are exchanged only if both have a keyword and the
    // first has the lower index, so higher indexes move forward. Elements ascend by object, level,
    // tag and instance.
    if (RetainIsText(a) != RetainIsText(b)) return !RetainIsText(a);
    if (RetainIsText(a))
        return a.keywordFound != 0 && b.keywordFound != 0 && a.keywordIndex < b.keywordIndex;
    return RetainElementKey(a) > RetainElementKey(b);
}

// Exchanges neighbours over count - 1 passes, leaving ties where they stand. The comparison is no
// strict weak ordering, because a text without a keyword ties with every other text, so std::sort
// must not be used with it. Texts with index 1, no keyword and index 2 stay in that order, since
// the middle one separates the other two.
void RetainSort(RetainItem *items, uint32_t count) {
    for (uint32_t pass = 1; pass < count; ++pass)
        for (uint32_t i = 0; i + 1 < count; ++i)
            if (RetainOutOfOrder(items[i], items[i + 1])) std::swap(items[i], items[i + 1]);
}

// Reverses the text items among their own positions.
void RetainReverseTexts(RetainItem *items, uint32_t count) {
    // Keeps count - 1 from wrapping for an empty list.
    if (count < 2) return;
    uint32_t lo = 0, hi = count - 1;
    // Elements keep their places while the texts trade theirs from both ends inwards: T1, E, T2,
    // T3 becomes T3, E, T2, T1.
    while (true) {
        while (lo < hi && !RetainIsText(items[lo])) ++lo;
        while (lo < hi && !RetainIsText(items[hi])) --hi;
        if (lo >= hi) return;
        std::swap(items[lo++], items[hi--]);
    }
}

// Leaves the instance out, since items differing only in that are to be joined.
bool RetainSameElement(const FrenchListElement &a, const FrenchListElement &b) {
    return a.objectCode == b.objectCode && a.level == b.level && a.tag == b.tag;
}

kt::String RetainTrimmed(const char *text) {
    kt::String s(text, strnlen(text, kRetainTextSize));
    const auto white = [](char c) { return RetainIsWhite(c); };
    while (!s.empty() && white(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && white(s[start])) ++start;
    return s.substr(start);
}

}  // namespace

// Joins the parts of each element into its first item, closes the gaps in the array and returns
// the number of items left. A failed allocation gives a negative status instead, so the caller
// must test the sign.
int64_t FRXJoinElementItems(RetainItem *items, uint32_t count, bool dropElements) {
    // The extra byte keeps the requested size above zero when there are no items.
    auto *consumed = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{count} * sizeof(uint32_t) + 1));
    if (consumed == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate space to group retention items", 1);
    for (uint32_t i = 0; i < count; ++i) {
        RetainItem &head = items[i];
        // Only instances 0-4 have a part; any other instance stays its own
        // item, unchanged.
        if (RetainIsText(head) || consumed[i] != 0 || head.element.instance > kLastInstance) continue;
        kt::String parts[kRetainGroupParts];
        // Parts are placed by instance number, so the joined text follows the instances and not
        // the order of the items.
        parts[head.element.instance] = RetainTrimmed(head.text);
        for (uint32_t j = i + 1; j < count; ++j) {
            RetainItem &other = items[j];
            if (RetainIsText(other) || consumed[j] != 0 || !RetainSameElement(other.element, head.element) ||
                other.element.instance > kLastInstance)
                continue;
            parts[other.element.instance] = RetainTrimmed(other.text);
            other.text[0] = '\0';
            consumed[j] = 1;
        }
        kt::String joined;
        // An empty part in the middle keeps its mark, so the parts 12, empty and B give 12, two
        // marks and B. Empty parts at the front add no mark, and those at the end are trimmed
        // below.
        for (const kt::String &part : parts) {
            if (!joined.empty()) joined += kRetainPartMark;
            joined += part;
        }
        // The cut comes before the trimming, so that marks which the cut leaves at the end are
        // removed as well.
        joined.resize(std::min(joined.size(), kFrxTextMax));
        while (joined.size() > 1 && joined.back() == kRetainPartMark) joined.pop_back();
        RetainStore(head.text, joined);
        // The item now stands for the element as a whole, even if it had a single part.
        head.element.instance = kBlockNoInstance;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const bool element = !RetainIsText(items[i]);
        // Absorbed items always go. With dropElements set the other elements go too, and only the
        // texts remain.
        if (element && (consumed[i] != 0 || dropElements)) continue;
        if (kept != i) items[kept] = items[i];
        ++kept;
    }
    KTFreeFixed(consumed);
    return kept;
}

// Rebuilds one block's text into the caller's field, which must hold at least kFrxTextMax + 1
// characters. An invalid block index gives an empty text.
void FRXBuildRetainedText(EngineInstance *instance, uint32_t block, char *text) {
    FrxRuleState *frx = FrxStateOf(instance);
    if (frx == nullptr || frx->textBlocks == nullptr || block >= frx->textBlockCount) {
        text[0] = '\0';
        return;
    }
    TextBlock &b = frx->textBlocks[block];
    kt::String t = RetainPlain(b.text);
    // Replacements come before the keyword expansion, because their offsets count from the block's
    // first character and an expansion would move the text under them.
    RetainApplyReplacements(instance, *frx, block, t);
    RetainExpandKeywords(instance, b, t);
    if (t.size() > kFrxTextMax) t.resize(kFrxTextMax);
    RetainRescan(b, t);
    RetainStore(text, t);
    FRXAbbreviatePremiseSuffix(instance, text);
    FRXCollapseWhiteSpace(text);
}

StatusCode FRXGroupRetainItems(EngineInstance *instance, MatchRecord *match) {
    FRXMatchInfo &info = match->frx;
    const FrxRuleState *frx = FrxStateOf(instance);
    const TextBlock *blocks = frx != nullptr ? frx->textBlocks : nullptr;
    const uint32_t blockCount = blocks != nullptr ? frx->textBlockCount : 0;
    uint32_t retained = 0;
    for (uint32_t i = 0; i < blockCount; ++i)
        if (blocks[i].retain != 0) ++retained;
    info.retainCount += retained;

    bool postcodeMapped = false;
    // A unique postcode that is mapped, with the SpecialPostcode rule not holding, makes the join
    // below drop all element items. Classified but unmapped input is then recorded through
    // unplacedText, and this happens even when nothing is retained.
    if (instance->search.frxUniquePostcode != 0 && info.specialPostcode == 0) {
        for (uint32_t i = 0; match->map != nullptr && i < match->mapCount; ++i)
            if (match->map[i].objectCode == KT_OBJ_POSTCODE) postcodeMapped = true;
        if (postcodeMapped && info.classifiedUnmapped != 0) info.unplacedText = 1;
    }
    if (info.retainCount == 0) return KT_OK;
    // The array grows to exactly the needed count and is never shrunk, so its capacity may exceed
    // the count.
    if (info.retainItems == nullptr || info.retainCapacity < info.retainCount) {
        auto *grown = static_cast<RetainItem *>(
            _ReAllocFixed(info.retainItems, 0, uint64_t{info.retainCount} * sizeof(RetainItem)));
        if (grown == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: allocating memory for text blocks to retain", 1);
        info.retainItems = grown;
        info.retainCapacity = info.retainCount;
    }

    uint32_t found = 0, first = 0, last = 0;
    // Finds the block range of S11, or of L42 if there is no S11 block. With neither, no item gets
    // a position flag.
    FRXFindElementBlocks(blocks, blockCount, kElementS11, &found, &first, &last);
    if (found == 0) FRXFindElementBlocks(blocks, blockCount, kElementL42, &found, &first, &last);

    uint32_t n = 0;
    for (uint32_t i = 0; i < blockCount && n < info.retainCount; ++i) {
        const TextBlock &b = blocks[i];
        if (b.retain == 0) continue;
        RetainItem &item = info.retainItems[n++];
        // The array is reused, so values left from an earlier match are cleared before the fields
        // are set.
        item = RetainItem{};
        item.retainAsText = b.retainAsText;
        item.tokenIndex = b.tokenIndex;
        item.inputLine = b.inputLine;
        if (b.retainAsText != 0) {
            item.afnorLine = b.afnorLine;
            item.keywordFound = b.keywordFound;
            item.keywordIndex = b.keywordIndex;
        } else {
            item.element = b.retainElement;
        }
        // If the anchor covers blocks 2 to 3, block 1 alone on its line gets 0x801, and block 4
        // sharing its line gets 0x402. Blocks 2 and 3 get no position flag.
        if (found != 0 && i < first) item.unusedFlags |= kRetainFoundBefore;
        if (found != 0 && i > last) item.unusedFlags |= kRetainFoundAfter;
        item.unusedFlags |= b.aloneOnLine != 0 ? kRetainWhole : kRetainPart;
        FRXBuildRetainedText(instance, i, item.text);
    }
    // Done before the sort, which leaves ties in place, so among texts without keywords the later
    // input comes first.
    RetainReverseTexts(info.retainItems, n);
    RetainSort(info.retainItems, n);
    const int64_t kept = FRXJoinElementItems(info.retainItems, n, postcodeMapped);
    if (kept < 0) return static_cast<StatusCode>(kept);
    info.retainCount = static_cast<uint32_t>(kept);
    return KT_OK;
}

}  // namespace kt::engine
