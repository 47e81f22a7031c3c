// Builds base tables from arbitrary component text on a fixed GBR instance
// with a small equivalence store: two builds per input on the same token
// with different texts (the second must find none of the first's counts),
// then the per-search reset of the pool, the input word list and the
// fresh number classes. Checks the table's bounds and its entries.
//
// Input: byte 0: bits 0-1 the RangeMatching bits (0x8, 0x20), bit 2
// TokenScore 1, bits 3-4 the object pattern (none, 0x1 premise, 0x20 PO
// box, 0x21); the rest: the first text (at most 95 characters), then the
// second (the first reversed when nothing is left).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_library.h"
#include "kt_list.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_word_lists.h"

namespace fuzz_engine_base_table {

kt::engine::EngineInstance *gBaseFuzzInstance = nullptr;
kt::engine::EngineToken *gBaseFuzzToken = nullptr;

void BaseFuzzCheck(const kt::engine::EngineInstance *instance, const kt::engine::EngineToken *token) {
    const auto length = static_cast<int32_t>(std::strlen(token->text));
    if (token->wordCount < 0 || token->wordCount >= static_cast<int32_t>(kt::engine::kEngineWords)) __builtin_trap();
    if (token->wordPositions[token->wordCount][0] != length) __builtin_trap();
    for (int32_t w = 0; w < token->wordCount; ++w) {
        if (token->wordPositions[w][0] < 0 || token->wordPositions[w][0] >= length) __builtin_trap();
    }
    if (token->classSequenceCount > static_cast<uint32_t>(length)) __builtin_trap();
    for (uint32_t r = 0; r < token->classRunCount; ++r) {
        const auto &run = token->classRuns[r];
        if (run.first < 0 || run.first > run.last || run.last >= static_cast<int32_t>(token->classSequenceCount))
            __builtin_trap();
    }
    if (instance->input.letterUsed > instance->input.letterCapacity) __builtin_trap();
    for (uint32_t i = 0; i < token->touchedCount; ++i) {
        const uint64_t c = token->touchedClasses[i];
        if (c >= token->classCount) __builtin_trap();
        const uint64_t count = token->classCounts[c];
        if (count == 0 || count > token->classSizes[c]) __builtin_trap();
        if (token->classStarts[c] + token->classSizes[c] > instance->input.letterUsed) __builtin_trap();
        for (uint64_t k = 0; k < count; ++k) {
            const auto &entry = instance->input.letterPositions[token->classStarts[c] + k];
            if (entry.word > static_cast<uint32_t>(token->wordCount) || entry.subForm >= kt::engine::kEngineWords)
                __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    static kt::engine::EngineInstance instance{};
    static kt::engine::EngineToken token{};
    instance.settings.country = kt::engine::kCountryGbr;
    std::strcpy(instance.settings.baseRangeChars, "-");
    static const char kLines[] = "STREET,ST,STR\0[16384],SAINT,ST\0ROAD,RD\0HIGH\0[8448],QX\0FLAT #,FLT #\0"
                                 "~,UNIT #\0#,APT #\0[512],# BIS\0";
    if (kt::engine::AddAllEquivalences(&instance, kLines, sizeof kLines - 1) != 0 ||
        kt::engine::CreateReuseEquivStore(&instance.equiv.reuse) != 0) {
        __builtin_trap();
    }
    instance.compare.inputWords = _ListCreate(0, nullptr, sizeof(kt::engine::InputWordEntry), nullptr);
    static const char *const kCareOf[] = {"ATTN", "C/O"};
    static char *careOf[] = {const_cast<char *>(kCareOf[0]), const_cast<char *>(kCareOf[1])};
    instance.words.careOfPrefixes.words = careOf;
    instance.words.careOfPrefixes.count = 2;
    gBaseFuzzInstance = &instance;
    gBaseFuzzToken = &token;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    kt::engine::EngineInstance *instance = gBaseFuzzInstance;
    kt::engine::EngineToken *token = gBaseFuzzToken;
    static const uint32_t kRange[] = {0, 0x8, 0x20, 0x28};
    static const uint64_t kPattern[] = {0, 0x1, 0x20, 0x21};
    instance->settings.rangeMatching = kRange[data[0] & 3];
    instance->settings.tokenScore = (data[0] >> 2) & 1;
    token->batchBits = kPattern[(data[0] >> 3) & 3];

    constexpr size_t kMax = kt::engine::kEngineTextSize - 1;
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const size_t restSize = size - 1;
    const std::string first(rest, std::min(restSize, kMax));
    std::string second(rest + first.size(), std::min(restSize - first.size(), kMax));
    if (second.empty()) second.assign(first.rbegin(), first.rend());

    instance->input.letterUsed = 0;
    (void)KTListReset(instance->compare.inputWords);
    for (const std::string *text : {&first, static_cast<const std::string *>(&second)}) {
        std::memset(token->text, 0, sizeof token->text);
        std::memcpy(token->text, text->data(), text->size());
        if (kt::engine::CreateBaseTable(instance, token, 0) != 0) break;
        BaseFuzzCheck(instance, token);
    }
    // Every class with entries is on the touched list.
    for (uint64_t c = 0; c < token->classCount; ++c) {
        if (token->classCounts[c] == 0) continue;
        if (std::find(token->touchedClasses, token->touchedClasses + token->touchedCount, c) ==
            token->touchedClasses + token->touchedCount)
            __builtin_trap();
    }
    (void)kt::engine::RecycleEquivalences(instance->equiv.reuse);
    return 0;
}

}  // namespace fuzz_engine_base_table
