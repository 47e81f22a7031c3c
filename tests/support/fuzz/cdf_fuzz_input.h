// Pieces shared by the country data fuzz drivers: the verdict that a
// failing check clears, and the input form they share. Byte 0 chooses the
// data id (low two bits, one of four) and whether the loaders read a
// section of their own (bit 2: "Own"); the rest is the country data text,
// put after a header line of the data id's section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kt::test::cdf_fuzz {

// Cleared by a check that fails; a driver sets ok before each input.
struct Verdict {
    bool ok = true;
};
inline Verdict &Current() {
    static thread_local Verdict verdict;
    return verdict;
}
inline void Check(bool holds) {
    if (!holds) Current().ok = false;
}

// One input taken apart (size at least 1).
struct CdfFuzzInput {
    const char *dataId;
    const char *section;    // "" or "Own"
    std::string_view body;  // the bytes after byte 0
    std::string text;       // "[<dataId>]\n" followed by body
};

inline CdfFuzzInput ReadCdfFuzzInput(const uint8_t *data, size_t size, const char *const (&dataIds)[4]) {
    CdfFuzzInput in;
    in.dataId = dataIds[data[0] & 0x3];
    in.section = (data[0] & 0x4) != 0 ? "Own" : "";
    in.body = std::string_view(reinterpret_cast<const char *>(data + 1), size - 1);
    in.text = "[" + std::string(in.dataId) + "]\n" + std::string(in.body);
    return in;
}

}  // namespace kt::test::cdf_fuzz
