// Reads arbitrary bytes as a progress message (2053): one text and its NUL,
// nothing after it. What the reader accepts writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text;
    if (kt::capture::DecodeUfProgress(data, size, &text) != KT_OK) return 0;
    std::vector<uint8_t> again;
    kt::fuzz::Check(kt::capture::EncodeUfProgress(text, &again) == KT_OK);
    kt::fuzz::Check(again == std::vector<uint8_t>(data, data + size));
    return 0;
}
