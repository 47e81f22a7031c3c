// Matches arbitrary range items against arbitrary component texts: numeric
// and letter ranges of every type with input-chosen start, step (0 and
// negative too), end, digit count, fractions, suffixes, template and scan
// text. Each input runs the item comparison's road (PerformItemMatch on a
// fixed GBR instance, no retention list), then the range matching with a
// stand-in comparison that reports input-chosen matches and character spans
// (range retention on). Every compared text must fit the formatted size,
// and the range match text must stay terminated within its field.
//
// Input: byte 0: bit 0 numeric, bits 1-2 the range type, bit 3 child range,
// bit 4 expandable ranges, bit 5 DEU, bit 6 range retention, bit 7 the
// stand-in reports every other call as matched; byte 1 start, byte 2 step
// (signed), byte 3 end (0 open), byte 4 digit count, bytes 5-6 the stand-in's
// first and last char (signed), bytes 7-10 start and end fraction; then,
// separated by newlines: template, component text, scan text, start suffix,
// end suffix.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_library.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matching/engine_range_match.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace fuzz_engine_range_match {

kt::engine::EngineInstance *gRangeFuzzInstance = nullptr;
kt::engine::EngineToken *gRangeFuzzToken = nullptr;
uint32_t gRangeFuzzCalls = 0;
uint32_t gRangeFuzzMatchOdd = 0;
int32_t gRangeFuzzFirst = 0, gRangeFuzzLast = 0;

void RangeFuzzCheckItem(const kt::engine::DataItem &item) {
    if (std::memchr(item.rangeMatchText, 0, sizeof item.rangeMatchText) == nullptr) __builtin_trap();
}

StatusCode RangeFuzzCompare(kt::engine::ItemCompareContext *context, const char *text) {
    if (std::strlen(text) >= kt::engine::kRangeFormatSize) __builtin_trap();
    ++gRangeFuzzCalls;
    context->matched = gRangeFuzzMatchOdd != 0 && (gRangeFuzzCalls & 1) != 0 ? 1 : 0;
    context->cell->rangeFormBefore = 1;
    context->cell->firstChar = gRangeFuzzFirst;
    context->cell->lastChar = gRangeFuzzLast;
    return KT_OK;
}

std::string RangeFuzzPart(const char *&cursor, const char *end, size_t limit) {
    const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', static_cast<size_t>(end - cursor)));
    const char *stop = newline != nullptr ? newline : end;
    std::string part(cursor, static_cast<size_t>(stop - cursor) < limit ? static_cast<size_t>(stop - cursor) : limit);
    part.resize(std::strlen(part.c_str()));
    cursor = newline != nullptr ? newline + 1 : end;
    return part;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    static kt::engine::EngineInstance instance{};
    static kt::engine::EngineToken token{};
    instance.settings.country = kt::engine::kCountryGbr;
    std::strcpy(instance.settings.baseRangeChars, "-");
    static const char kLines[] = "STREET,ST,STR\0ROAD,RD\0HIGH\0FLAT #,FLT #\0[512],# BIS\0";
    if (kt::engine::AddAllEquivalences(&instance, kLines, sizeof kLines - 1) != 0 ||
        kt::engine::CreateReuseEquivStore(&instance.equiv.reuse) != 0) {
        __builtin_trap();
    }
    gRangeFuzzInstance = &instance;
    gRangeFuzzToken = &token;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kHeader = 11;
    if (size < kHeader) return 0;
    kt::engine::EngineInstance *instance = gRangeFuzzInstance;
    kt::engine::EngineToken *token = gRangeFuzzToken;
    instance->settings.country = (data[0] & 0x20) != 0 ? kt::engine::kCountryDeu : kt::engine::kCountryGbr;
    instance->settings.flagWord = (data[0] & 0x10) != 0 ? 0x20000 : 0;
    instance->settings.rangeRetention = (data[0] & 0x40) != 0 ? 1 : 0;

    const char *cursor = reinterpret_cast<const char *>(data + kHeader);
    const char *end = reinterpret_cast<const char *>(data + size);
    std::string tmpl = RangeFuzzPart(cursor, end, 255);
    const std::string component = RangeFuzzPart(cursor, end, kt::engine::kEngineTextSize - 1);
    const std::string scan = RangeFuzzPart(cursor, end, kt::engine::kRangeMatchTextSize - 1);
    std::string startSuffix = RangeFuzzPart(cursor, end, 8);
    std::string endSuffix = RangeFuzzPart(cursor, end, 8);

    LLDLevel level{};
    RangeObject range{};
    level.dwPos = 700;
    level.ptRange = &range;
    range.dwType = (data[0] >> 1) & 3;
    range.bIsChildI = (data[0] & 8) != 0 ? 1 : 0;
    range.tFirst.bySize = data[4] % 12;
    range.tFirst.wStartNumerator = data[7];
    range.tFirst.wStartDenominator = data[8];
    range.tFirst.wEndNumerator = data[9];
    range.tFirst.wEndDenominator = data[10];
    range.tFirst.psStartSuffix = startSuffix.data();
    range.tFirst.psEndSuffix = endSuffix.data();

    kt::engine::DataItem item{};
    item.level = &level;
    item.rangeItem = &range.tFirst;
    item.rangeFlag = 1;
    item.numericRange = data[0] & 1;
    item.rangeStart = data[1];
    item.rangeStep = static_cast<int8_t>(data[2]);
    item.rangeEnd = data[3];
    item.text = tmpl.data();
    item.holderObjectCode = 1;
    std::memcpy(item.rangeScanText, scan.c_str(), scan.size() + 1);

    std::memset(token->text, 0, sizeof token->text);
    std::memcpy(token->text, component.c_str(), component.size());
    if (kt::engine::CreateBaseTable(instance, token, 0) != KT_OK) return 0;

    kt::engine::MatrixCell cell{};
    uint32_t ambiguous = 0;
    (void)kt::engine::PerformItemMatch(instance, &item, 0, 0, &ambiguous, token, &cell);
    if (cell.score > 100) __builtin_trap();
    RangeFuzzCheckItem(item);

    gRangeFuzzCalls = 0;
    gRangeFuzzMatchOdd = (data[0] & 0x80) != 0 ? 1 : 0;
    gRangeFuzzFirst = static_cast<int8_t>(data[5]);
    gRangeFuzzLast = static_cast<int8_t>(data[6]);
    kt::engine::ItemCompareContext context{};
    context.instance = instance;
    context.token = token;
    context.cell = &cell;
    context.item = &item;
    std::memcpy(context.aliasText, tmpl.c_str(), tmpl.size() + 1);
    if (kt::engine::CompareRangeItemWith(&context, RangeFuzzCompare) != KT_OK) __builtin_trap();
    RangeFuzzCheckItem(item);
    return 0;
}

}  // namespace fuzz_engine_range_match
