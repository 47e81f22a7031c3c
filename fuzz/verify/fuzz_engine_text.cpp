// Runs the engine's number and tag-text parsers over arbitrary text: the
// range-form parser with input-chosen range characters and RangeMatching
// bits, the leading-zero remover and the sub-item counter, and checks what
// they give back.
//
// Input: byte 0 the RangeMatching bits (0x80 also ignores the premise
// number problem's deficit); byte 1: bits 0-1 the number of range
// characters that follow, bit 2 a ceiling is given, bits 3-7 the ceiling;
// then the text (a NUL-terminated copy).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint32_t rangeMatching = data[0];
    const size_t charCount = data[1] % 4;
    if (size < 2 + charCount) return 0;
    std::string rangeChars(reinterpret_cast<const char *>(data + 2), charCount);
    const std::string text(reinterpret_cast<const char *>(data + 2 + charCount), size - 2 - charCount);
    const char *begin = text.c_str();
    const size_t length = std::strlen(begin);

    auto instance = std::make_unique<kt::engine::EngineInstance>();
    instance->settings.rangeMatching = rangeMatching;
    instance->input.ignore[kt::engine::kIgnoreGeneric] = (data[0] & 0x80) != 0 ? 0x2000000 : 0;

    int32_t lo = 0, hi = 0;
    char loLetter = 0, hiLetter = 0;
    uint32_t step = 7;
    const uint32_t ceilingIn = data[1] >> 3;
    uint32_t ceiling = ceilingIn;
    uint64_t info = 0;
    const int isRange = kt::engine::GlueIsRangeForm(instance.get(), rangeChars.c_str(), begin, &lo, &loLetter, &hi,
                                                    &hiLetter, &step, (data[1] & 4) != 0 ? &ceiling : nullptr, &info);
    if (isRange != 0 && isRange != 1) __builtin_trap();
    if (step > 2) __builtin_trap();
    if (isRange == 1 && (lo > hi || lo == 0 || hi == 0)) __builtin_trap();
    if (isRange == 0 && step != 0) __builtin_trap();
    if ((info & ~uint64_t{0x2000000}) != 0) __builtin_trap();
    if (ceiling > ceilingIn) __builtin_trap();
    (void)kt::engine::IsEndOfRangeForm(begin);

    std::string stripped(length + 2, '\0');
    kt::engine::RemoveLeadZeros(stripped.data(), begin);
    const size_t strippedLength = std::strlen(stripped.c_str());
    if (strippedLength > length) __builtin_trap();
    if (length != 0 && strippedLength == 0) __builtin_trap();

    uint32_t several = 9;
    const uint32_t subItems = kt::engine::CountSubItems(begin, &several);
    if (subItems < 1 || subItems > length + 1 || several > 1) __builtin_trap();
    if (several == 1 && subItems < 2) __builtin_trap();

    std::string alnum(length + 1, '\0');
    char *end = kt::engine::StripNonAlphaNumerics(begin, alnum.data());
    if (static_cast<uint32_t>(end - alnum.data()) != kt::engine::StrLenAlnumOnly(begin)) __builtin_trap();
    return 0;
}
