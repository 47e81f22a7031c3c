// The growing bit buffer in which an evaluation gathers a set's record bits.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {

bool OutputBits::Append(uint32_t value, uint32_t n) {
    if (n == 0) return true;
    const uint64_t needed = (bits + n + 7) / 8;
    if (needed > capacity) {
        uint64_t grown = capacity < 256 ? 256 : capacity * 2;
        while (grown < needed) grown *= 2;
        auto *more = static_cast<uint8_t *>(_ReAllocFixed(bytes, 1, grown));
        if (more == nullptr) return false;
        bytes = more;
        capacity = grown;
    }
    for (uint32_t i = n; i-- > 0;) {
        const uint64_t byte = bits / 8;
        const uint32_t shift = 7 - static_cast<uint32_t>(bits % 8);
        if (shift == 7) bytes[byte] = 0;
        bytes[byte] |= static_cast<uint8_t>(((value >> i) & 1u) << shift);
        ++bits;
    }
    return true;
}

void OutputBits::Free() {
    KTFreeFixed(bytes);
    *this = OutputBits{};
}

}  // namespace kt::overlay
