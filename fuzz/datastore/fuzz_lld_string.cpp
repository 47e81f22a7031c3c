// Reads arbitrary bytes as a run of LLDStrings with the bounded reader. Each
// record read is packed again, and the packed string must read back and
// pack to the same bytes; while the data id fits its 8 characters and no
// match text can reach the 65535-character cut, the packed string must
// equal the bytes it was read from. Damaged input gives a status; nothing
// is read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "datastore/lld/lld_wire.h"
#include "fuzz/fuzz_library.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"

namespace fuzz_lld_string {

// Packs lld into a new block; false when memory ran out.
bool Pack(const LLD *lld, uint8_t **buffer, uint64_t *used) {
    *buffer = nullptr;
    *used = 0;
    if (PackLLDToString(buffer, 0, used, lld, 0) == KT_OK) return true;
    KTFreeFixed(*buffer);
    return false;
}

void CheckRepack(const uint8_t *source, uint64_t sourceSize, const LLD *lld) {
    uint8_t *first = nullptr;
    uint64_t firstSize = 0;
    if (!Pack(lld, &first, &firstSize)) return;
    if (firstSize != kt::store::PackedLLDSize(lld, 0)) __builtin_trap();
    const bool exact = strnlen(reinterpret_cast<const char *>(source), sourceSize) <= KT_LLD_DATA_ID_SIZE - 1 &&
                       sourceSize < 0xffff;
    if (exact && (firstSize != sourceSize || std::memcmp(first, source, sourceSize) != 0)) __builtin_trap();

    LLD *again = nullptr;
    uint64_t offset = 0;
    if (kt::store::UnpackLLDString(first, firstSize, &offset, &again) != KT_OK || offset != firstSize) {
        __builtin_trap();
    }
    uint8_t *second = nullptr;
    uint64_t secondSize = 0;
    if (Pack(again, &second, &secondSize)) {
        if (secondSize != firstSize || std::memcmp(first, second, firstSize) != 0) __builtin_trap();
        KTFreeFixed(second);
    }
    KTLL2_DestroyData(&again);
    KTFreeFixed(first);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The reader allocates through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LLD *lld = nullptr;
    uint64_t offset = 0;
    while (offset < size) {
        const uint64_t start = offset;
        if (kt::store::UnpackLLDString(data, size, &offset, &lld) != KT_OK) break;
        if (offset <= start || offset > size) __builtin_trap();
        CheckRepack(data + start, offset - start, lld);
    }
    KTLL2_DestroyData(&lld);
    return 0;
}

}  // namespace fuzz_lld_string
