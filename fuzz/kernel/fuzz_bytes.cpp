// Drives the bounded byte reader with arbitrary input: the first bytes choose
// which reads to make, the rest is the buffer. No read may leave the buffer.
#include <cstddef>
#include <cstdint>

#include "kernel/strings/kt_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t ops = data[0] % 32;
    if (ops + 1 > size) return 0;
    const uint8_t *choices = data + 1;
    kt::ByteReader reader(data + 1 + ops, size - 1 - ops);
    volatile uint64_t sink = 0;
    for (size_t i = 0; i < ops; ++i) {
        switch (choices[i] % 8) {
            case 0: sink = sink + reader.GetU8(); break;
            case 1: sink = sink + reader.GetU16(); break;
            case 2: sink = sink + reader.GetU32(); break;
            case 3: sink = sink + reader.GetU64(); break;
            case 4: sink = sink + reader.GetCString(choices[i] / 8).size(); break;
            case 5: sink = sink + reader.GetBytes(choices[i] / 8).size(); break;
            case 6: reader.Seek(choices[i] / 4); break;
            default: reader.Skip(choices[i] / 8); break;
        }
        if (reader.Position() > reader.Size()) __builtin_trap();
    }
    return 0;
}
