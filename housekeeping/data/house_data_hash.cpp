// The data id hash: the low 16 bits of the cache key of a data-set cache
// entry.
#include "housekeeping/data/house_data_management.h"
#include "kt_string.h"

namespace kt::house {

namespace {
constexpr size_t kDataIdLength = 3;
constexpr unsigned kUpperLetter = KT_ATTR_LETTER | KT_ATTR_UPPER;
constexpr int kLetterBase = 'A';
constexpr unsigned kShiftLimit = 15;
constexpr unsigned kShiftBack = 12;
constexpr unsigned kShiftStep = 8;
}  // namespace

// Letters (by their folded form) go five bits each into L from the top;
// other characters are added into S at a moving shift. The hash is L ^ S.
uint32_t DataIdHash(const char *dataId) {
    uint32_t letters = 0;
    uint32_t others = 0;
    unsigned shift = 0;
    for (size_t i = 0; dataId != nullptr && i < kDataIdLength && dataId[i] != '\0'; ++i) {
        const int c = static_cast<signed char>(dataId[i]);
        const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(dataId[i])];
        if ((gabyAsciiAttr[folded] & kUpperLetter) == kUpperLetter) {
            letters = (letters >> 5) | ((static_cast<uint32_t>(c - kLetterBase) & 31u) << 11);
        } else {
            if (shift > kShiftLimit) shift -= kShiftBack;
            others += (static_cast<uint32_t>(c) << shift) & 0xffffu;
            shift += kShiftStep;
        }
    }
    return letters ^ others;
}

}  // namespace kt::house
