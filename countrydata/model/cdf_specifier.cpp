// The element specifier grammar: digit values, the parser and the printed
// form.
#include <cstdio>

#include "countrydata/model/cdf_specifier.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// A digit position holds a character that the kernel's table counts as a
// letter or a decimal digit; anything else ends the specifier.
bool IsDigitPosition(char c) {
    return (gabyAsciiAttr[static_cast<unsigned char>(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

}  // namespace

void ParseSpecifier(const char *text, uint32_t *object, uint32_t *level, uint32_t *item, uint32_t *sub,
                    uint64_t *flags) {
    // Outputs the caller did not give are parsed into places of our own.
    uint32_t unused[3];
    if (object == nullptr) object = &unused[0];
    if (level == nullptr) level = &unused[1];
    if (item == nullptr) item = &unused[2];
    *object = *level = *item = kNone;
    if (sub != nullptr) *sub = kNone;
    if (flags != nullptr) *flags = 0;
    *object = ParseObjectCode(text);
    if (*object == kNone) return;
    const char *p = text + 1;
    if (!IsDigitPosition(*p)) return;
    *level = KTCDF_ParseSpecifierDigit(*p++);
    if (!IsDigitPosition(*p)) return;
    *item = KTCDF_ParseSpecifierDigit(*p++);
    if (IsDigitPosition(*p)) {
        const uint32_t value = KTCDF_ParseSpecifierDigit(*p++);
        if (sub != nullptr) *sub = value;
    }
    if (*p == '#' && flags != nullptr) *flags |= kSpecifierHashFlag;
}

void PrintSpecifier(uint32_t object, uint32_t level, uint32_t item, uint32_t sub, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    const char letter = GetObjectCode(object);
    if (sub == kNone) {
        std::snprintf(buffer, size, "%c%X%X", letter, level + 1, item + 1);
    } else {
        std::snprintf(buffer, size, "%c%X%X%X", letter, level + 1, item + 1, sub + 1);
    }
}

}  // namespace kt::cdf

extern "C" KT_API uint32_t KTCDF_ParseSpecifierDigit(char chDigit) {
    if (chDigit >= '1' && chDigit <= '9') return static_cast<uint32_t>(chDigit - '1');
    if (chDigit >= 'A' && chDigit <= 'F') return static_cast<uint32_t>(chDigit - 'A') + 9;
    return kt::cdf::kNone;
}

extern "C" KT_API void KTCDF_ParseSpecifier(const char *psText, uint32_t *pdwObject, uint32_t *pdwLevel,
                                            uint32_t *pdwItem) {
    kt::cdf::ParseSpecifier(psText, pdwObject, pdwLevel, pdwItem, nullptr, nullptr);
}
