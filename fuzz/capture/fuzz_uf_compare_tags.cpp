// The text comparison of element texts and the element sort operations over
// any two texts and any rule. Input: byte 0 the comparison mode (its value
// modulo 12), byte 1 the operation count (low 3 bits), bytes 2-8 the
// operations (modulo 8: 7 is no operation), byte 9 the word and separator
// count; the rest is split at bytes 0xFF into text 1, text 2, the include
// list and the exclude list (each list cut to 255 characters). Checks: a
// start never passes the end of its text; a text equals itself; swapping
// the texts swaps the sign.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/picklist/uf_sort.h"
#include "fuzz/fuzz_library.h"
#include "kt_capture_sort.h"
#include "kt_countrydata.h"
#include "kt_memory.h"

namespace fuzz_uf_compare_tags {

constexpr size_t kFuzzHeader = 10;

int FuzzSign(int v) { return (v > 0) - (v < 0); }

size_t FuzzTextLength(const char *text) {
    size_t n = 0;
    while (!kt::capture::SortTextEnds(text[n])) ++n;
    return n;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kFuzzHeader) return 0;
    const uint32_t mode = data[0] % 12;
    ElementSortOrder rule{};
    rule.dwObject = mode;
    rule.dwOperationCount = data[1] & 7u;
    for (uint32_t k = 0; k < KT_CDF_SORT_OP_MAX; ++k) rule.adwOperations[k] = data[2 + k] % 8u;
    rule.dwWords = data[9];
    rule.dwSeparators = data[9];
    std::vector<std::string> parts(4);
    size_t part = 0;
    for (size_t i = kFuzzHeader; i < size; ++i) {
        if (data[i] == 0xFF && part < 3) {
            ++part;
            continue;
        }
        parts[part].push_back(static_cast<char>(data[i]));
    }
    std::strncpy(rule.sStringsInc, parts[2].c_str(), sizeof rule.sStringsInc - 1);
    std::strncpy(rule.sStringsExc, parts[3].c_str(), sizeof rule.sStringsExc - 1);
    ElementSortOrder *rules[] = {&rule};

    UFInstance session{};
    session.ptElementSortRules = rules;
    session.dwElementSortRules = 1;
    const char *t1 = parts[0].c_str();
    const char *t2 = parts[1].c_str();
    const size_t s1 = kt::capture::ElementSortStart(&session, mode, 0, 0, t1);
    const size_t s2 = kt::capture::ElementSortStart(&session, mode, 0, 0, t2);
    if (s1 > FuzzTextLength(t1) || s2 > FuzzTextLength(t2)) __builtin_trap();

    if (CompareTags(&session, nullptr, t1, t1, mode) != 0) __builtin_trap();
    const int forward = FuzzSign(CompareTags(&session, nullptr, t1, t2, mode));
    const int backward = FuzzSign(CompareTags(&session, nullptr, t2, t1, mode));
    if (forward != -backward) __builtin_trap();
    const int ruled = FuzzSign(kt::capture::CompareTagTexts(&session, nullptr, t1, t2, mode, s1, s2));
    const int ruledBack = FuzzSign(kt::capture::CompareTagTexts(&session, nullptr, t2, t1, mode, s2, s1));
    if (ruled != -ruledBack) __builtin_trap();
    KTFreeFixed(session.psCompareText1);
    KTFreeFixed(session.psCompareText2);
    return 0;
}

}  // namespace fuzz_uf_compare_tags
