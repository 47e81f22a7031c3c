// Compares arbitrary tag texts (aliases, second-kind aliases, sub-items)
// with arbitrary component texts on a fixed GBR instance with a small
// equivalence store, through PerformItemMatch with the retention list on:
// each input is compared twice (the second time from the memo) and the
// cell must hold a score within 0-100, a known coverage and at most ten
// alternatives, and the memo must give back the same cell.
//
// Input: byte 0: bits 0-1 the ObjectCode (street, PO box, organisation,
// place), bit 2 FRX rules, bit 3 the sub-item number 1, bits 4-5 the
// excluded words (none, [0,1), [1,3), [2,9)); the rest: the tag text up to
// the first newline (at most 255 bytes), then the component text (at most
// 95 characters).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_library.h"
#include "kt_list.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace fuzz_engine_item_match {

kt::engine::EngineInstance *gItemFuzzInstance = nullptr;
kt::engine::EngineToken *gItemFuzzToken = nullptr;

void ItemFuzzCheck(const kt::engine::MatrixCell &cell) {
    if (cell.score > 100) __builtin_trap();
    if (cell.coverage < 0 || cell.coverage > 3) __builtin_trap();
    if (cell.alternativeCount > kt::engine::kCellAlternatives) __builtin_trap();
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
        kt::engine::CreateReuseEquivStore(&instance.equiv.reuse) != 0 ||
        kt::engine::CreateCompareWorkLists(&instance) != 0) {
        __builtin_trap();
    }
    std::strcpy(instance.scoring.scoreSkipChars, "-/");
    instance.scoring.scoreSkipCharsLength = 2;
    instance.scoring.scoreExactSmallStringLength = 2;
    gItemFuzzInstance = &instance;
    gItemFuzzToken = &token;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    kt::engine::EngineInstance *instance = gItemFuzzInstance;
    kt::engine::EngineToken *token = gItemFuzzToken;
    static const uint32_t kObjects[] = {3, 5, 2, 6};
    static const int32_t kExcluded[][2] = {{0, 0}, {0, 1}, {1, 3}, {2, 9}};
    instance->settings.country = (data[0] & 4) != 0 ? kt::engine::kCountryFrx : kt::engine::kCountryGbr;

    const char *rest = reinterpret_cast<const char *>(data + 1);
    const size_t restSize = size - 1;
    const char *newline = static_cast<const char *>(std::memchr(rest, '\n', restSize));
    const size_t tagSize = newline != nullptr ? static_cast<size_t>(newline - rest) : restSize;
    std::string tag(rest, std::min<size_t>(tagSize, 255));
    tag.resize(std::strlen(tag.c_str()));
    std::string component;
    if (newline != nullptr) {
        component.assign(newline + 1, std::min<size_t>(restSize - tagSize - 1, kt::engine::kEngineTextSize - 1));
        component.resize(std::strlen(component.c_str()));
    }

    instance->input.letterUsed = 0;
    (void)KTListReset(instance->compare.inputWords);
    (void)KTListReset(instance->compare.scoreRetention);
    std::memset(token->text, 0, sizeof token->text);
    std::memcpy(token->text, component.data(), component.size());
    if (kt::engine::CreateBaseTable(instance, token, 0) != 0) return 0;

    LLDLevel level{};
    level.dwPos = 42;
    kt::engine::DataItem item{};
    item.level = &level;
    item.text = tag.data();
    item.objectCode = kObjects[data[0] & 3];
    item.instance = (data[0] >> 3) & 1;
    item.excludedStart = kExcluded[(data[0] >> 4) & 3][0];
    item.excludedEnd = kExcluded[(data[0] >> 4) & 3][1];
    kt::engine::MatrixCell cell{}, again{};
    uint32_t flag = 0;
    const StatusCode first = kt::engine::PerformItemMatch(instance, &item, 0, 0, &flag, token, &cell);
    if (first == 0) {
        ItemFuzzCheck(cell);
        const StatusCode second = kt::engine::PerformItemMatch(instance, &item, 0, 0, &flag, token, &again);
        if (second != 0 || again.reusedMark != 1 || again.score != cell.score || again.coverage != cell.coverage)
            __builtin_trap();
    }
    (void)kt::engine::RecycleEquivalences(instance->equiv.reuse);
    return 0;
}

}  // namespace fuzz_engine_item_match
