// Reads arbitrary bytes as a sequence of serialised typed values: bit 0 of
// the first byte chooses the sized or the packed form, the rest is the
// buffer. Every value read is written again and must read back consuming
// exactly what was written. A malformed value gives a status with the
// position unchanged; nothing is read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_library.h"
#include "kt_accval.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace fuzz_accval {

// Writes the value and reads it back; false when the two disagree.
bool WritesWhatItReads(const ACCVal &value, int sized) {
    const uint64_t size = ACCVal_CalcSerialiseSize(&value, sized);
    std::vector<uint8_t> bytes(size);
    uint64_t position = 0;
    if (ACCVal_Serialise(&value, bytes.data(), &position, sized) != KT_OK || position != size) return false;
    ACCVal again{};
    position = 0;
    const StatusCode status = ACCVal_DeSerialiseBounded(&again, bytes.data(), bytes.size(), &position, sized);
    const bool same = status == KT_ERR_NO_MEMORY ||
                      (status == KT_OK && position == size && again.qwId == (value.qwId & 0xffffffffu) &&
                       again.dwType == value.dwType && again.dwAttributes == value.dwAttributes);
    ACCVal_Clear(&again);
    return same;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Strings are allocated through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const int sized = data[0] & 1;
    const uint8_t *buffer = data + 1;
    const uint64_t length = size - 1;
    uint64_t position = 0;
    while (position < length) {
        ACCVal value{};
        const uint64_t before = position;
        const StatusCode status = ACCVal_DeSerialiseBounded(&value, buffer, length, &position, sized);
        if (status != KT_OK) {
            if (status != KT_ERR_COMMS_BAD_VALUE && status != KT_ERR_NO_MEMORY) __builtin_trap();
            if (position != before) __builtin_trap();
            const ACCVal cleared{};
            if (std::memcmp(&value, &cleared, sizeof value) != 0) __builtin_trap();
            break;
        }
        if (position <= before || position > length) __builtin_trap();
        if (!WritesWhatItReads(value, sized)) __builtin_trap();
        ACCVal_Clear(&value);
    }
    return 0;
}

}  // namespace fuzz_accval
