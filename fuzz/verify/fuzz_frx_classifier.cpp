// Runs the French text-block classifier on arbitrary token texts and map
// spans (within the tokens' lengths) with a fixed instance: its word lists
// hold keywords with marks, descriptors, suffixes and ordinals. Checks that
// every block text and expansion stays terminated within its field and that
// the block count never passes the capacity.
//
// Input: byte 0 the token count (1-8); per token a byte whose low 3 bits
// choose its candidate elements and whose high bits give its input line,
// a length byte and that many text bytes (cut at 95); then map entries of
// four bytes each: token, first, last (both taken modulo the token's
// length) and the element.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace fuzz_frx_classifier {

// Feeds input-built tokens and map entries to the French block classifier and traps when its
// result breaks a limit. The initialiser builds one engine instance with fixed word lists, and
// every run reuses it through this pointer. A run first loads its tokens into the instance, then
// builds the map against those token lengths, and finally classifies into the block array kept in
// the instance's French rule state. That array and its capacity therefore carry over between runs,
// while the map and match record are new each time.
kt::engine::EngineInstance *gFrxFuzzInstance = nullptr;

// Entry i of flags goes with word i, so both vectors need the same length. The flags are copied
// because the caller's vector is a temporary that is gone after the call.
kt::engine::KeywordList FrxFuzzKeywords(const std::vector<std::string> &words, const std::vector<uint32_t> &flags) {
    kt::engine::KeywordList list{};
    list.list = kt::test::MakeResourceWordList(words);
    list.flags = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, flags.size() * sizeof(uint32_t)));
    if (list.flags != nullptr) std::memcpy(list.flags, flags.data(), flags.size() * sizeof(uint32_t));
    return list;
}

// Builds a list of exactly one pair. The count is set last, so a failed array allocation returns a
// list that still counts 0 pairs.
kt::engine::PairList FrxFuzzPairs(const char *key, const char *value) {
    kt::engine::PairList list{};
    list.keys = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *)));
    list.values = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *)));
    if (list.keys == nullptr || list.values == nullptr) return list;
    list.keys[0] = static_cast<char *>(KTStoreFixed(key, std::strlen(key) + 1));
    list.values[0] = static_cast<char *>(KTStoreFixed(value, std::strlen(value) + 1));
    list.count = 1;
    return list;
}

// Indexed directly by the low three bits of a token's first byte, with values 0 to 3 accepted; a
// new row is reached only if that test changes too.
const OLT kFrxFuzzItems[][2] = {
    {{3, 0, 0}, {6, 3, 1}}, {{3, 0, 0}, {0, 0, 0}}, {{6, 1, 5}, {6, 1, 0}}, {{4, 0, 0}, {6, 1, 0}},
};

// A map entry picks its row by remainder, so adding or removing a row changes what existing inputs
// mean.
const kt::engine::BlockElement kFrxFuzzElements[] = {
    {3, 0, 0, 0}, {3, 0, 0, 1}, {6, 3, 1, 0}, {6, 1, 0, 0}, {6, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 1, 0}, {5, 0, 0, 0}, {4, 0, 0, 0}, {2, 0, 0, 0}, {6, 2, 0, 0}, {6, 1, 5, 0},
};

// The library is started first because the instance and its lists are allocated after it. The
// instance is zeroed, so any setting not filled below stays zero.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    gFrxFuzzInstance = static_cast<kt::engine::EngineInstance *>(
        _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EngineInstance)));
    if (gFrxFuzzInstance == nullptr) std::abort();
    kt::engine::EngineWordSettings &w = gFrxFuzzInstance->words;
    w.line2SubPremKeywords = FrxFuzzKeywords({"ETAGE", "APT", "PORTE", "LOGEMENT", "ETG2", "BOX"},
                                             {0x01, 0x02, 0x06, 0x00, 0x02, 0x88});
    w.line3SubPremKeywords = FrxFuzzKeywords({"BATIMENT", "ENTREE", "ESC"}, {0x08, 0x02, 0x01});
    w.line2SubPremKeywordsFuzzy.list = kt::test::MakeFuzzyResourceWordList({{"APPARTEMENT", 2}});
    w.line2SubPremKeywordsFuzzy.flags = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(uint32_t)));
    w.streetDescPost = kt::test::MakeResourceWordList({"RUE", "AVENUE", "CHEMIN"});
    w.streetDescFuzzy = kt::test::MakeFuzzyResourceWordList({{"BOULEVARD", 2}});
    w.lieuDitPost = kt::test::MakeResourceWordList({"LIEU DIT", "LE BOURG"});
    w.industrialAreaPost = kt::test::MakeResourceWordList({"ZI", "ZONE INDUSTRIELLE"});
    w.nonPAFPost = kt::test::MakeResourceWordList({"CS"});
    w.premSuffixPost = kt::test::MakeResourceWordList({"BIS", "TER"});
    w.premSuffixFuzzy = kt::test::MakeFuzzyResourceWordList({{"QUATER", 1}});
    w.retentionExclusionWords = kt::test::MakeResourceWordList({"FRANCE"});
    w.subPremOrdinals = FrxFuzzPairs("PREMIER", "1ER");
    w.ordinalSuffixMappings = FrxFuzzPairs("EME", "E");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || gFrxFuzzInstance == nullptr) return 0;
    const size_t tokenCount = 1 + data[0] % 8;
    size_t at = 1;
    std::vector<std::string> texts;
    std::vector<kt::test::EngineTokenSpec> specs;
    std::vector<uint32_t> lines;
    // Stops early when no kind and length byte are left, so there may be fewer tokens than byte 0
    // asks for, even none.
    for (size_t t = 0; t < tokenCount && at + 2 <= size; ++t) {
        const uint8_t kind = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        std::string text(reinterpret_cast<const char *>(data + at), length);
        at += length;
        // The engine gets the text as a C string, so it is cut at its first NUL; otherwise the
        // spans below could point past the length the engine sees.
        text = text.substr(0, std::strlen(text.c_str()));
        // The cut comes after the read position has moved: a length byte of 120 consumes 120 bytes
        // and keeps 95.
        if (text.size() > 95) text.resize(95);
        texts.push_back(text);
        kt::test::EngineTokenSpec spec{};
        if ((kind & 7) < 4) spec.batch = {kFrxFuzzItems[kind & 7][0], kFrxFuzzItems[kind & 7][1]};
        else if ((kind & 7) == 4) spec.batch = {kFrxFuzzItems[0][0]};
        specs.push_back(spec);
        lines.push_back(kind >> 5);
    }
    // Pointers are taken only once the vector has stopped growing, since a reallocation would
    // leave earlier ones dangling.
    for (size_t t = 0; t < specs.size(); ++t) specs[t].search = texts[t].c_str();
    if (kt::test::SetEngineTokens(gFrxFuzzInstance, std::span<const kt::test::EngineTokenSpec>(specs)) != 0) return 0;
    for (size_t t = 0; t < lines.size(); ++t) gFrxFuzzInstance->input.address.records[t].inputLine = lines[t];

    std::vector<kt::engine::MapEntry> map;
    for (; at + 4 <= size && !texts.empty(); at += 4) {
        const uint32_t token = data[at] % texts.size();
        const size_t length = texts[token].size();
        // An empty token has no position to map and would make the remainders below divide by
        // zero. Its four bytes are still consumed.
        if (length == 0) continue;
        // With length 5, bytes 13 and 6 give 3 and 1, swapped to the span 1 to 3, both ends inside
        // the text.
        uint32_t first = data[at + 1] % length, last = data[at + 2] % length;
        if (first > last) std::swap(first, last);
        const kt::engine::BlockElement &e = kFrxFuzzElements[data[at + 3] % std::size(kFrxFuzzElements)];
        kt::engine::MapEntry entry{};
        entry.token = token;
        entry.first = static_cast<int32_t>(first);
        entry.last = static_cast<int32_t>(last);
        entry.objectCode = e.objectCode;
        entry.level = e.level;
        entry.tag = e.tag;
        entry.instance = e.instance;
        // The same byte also chose the element: 0x85 is 133, which gives row 1 of 12 and match
        // mode 1.
        entry.matchMode = data[at + 3] >> 7;
        map.push_back(entry);
    }
    kt::engine::MatchRecord match{};
    uint32_t classifiedUnmapped = 0, unplaced = 0;
    int32_t swap = 0, ambiguous = 0;
    kt::engine::EngineInstance &in = *gFrxFuzzInstance;
    kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(&in);
    if (frx == nullptr) __builtin_trap();
    const StatusCode status = kt::engine::FRXClassifyTextBlocks(
        &in, &match, map.empty() ? nullptr : map.data(), nullptr, static_cast<uint32_t>(map.size()),
        &classifiedUnmapped, &frx->textBlocks, &frx->textBlockCount, &frx->textBlockCapacity, &swap, 0, &ambiguous,
        &unplaced);
    // Malformed text is no excuse for an error here: any status other than 0 counts as a failure.
    if (status != 0) __builtin_trap();
    // Checked before the loop, which relies on the count to stay inside the array.
    if (frx->textBlockCount > frx->textBlockCapacity) __builtin_trap();
    for (uint32_t i = 0; i < frx->textBlockCount; ++i) {
        const kt::engine::TextBlock &b = frx->textBlocks[i];
        // strnlen returns the full field size when it finds no NUL, so the longest text that
        // passes is one character shorter than the field.
        if (strnlen(b.text, sizeof b.text) >= sizeof b.text) __builtin_trap();
        if (strnlen(b.expansion, sizeof b.expansion) >= sizeof b.expansion) __builtin_trap();
        if (b.candidateCount > kt::engine::kTextBlockCandidates) __builtin_trap();
    }
    return 0;
}

}  // namespace fuzz_frx_classifier
