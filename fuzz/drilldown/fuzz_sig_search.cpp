// Reads arbitrary bytes as the body of a drill-down search message (1201).
// What the reader accepts had its 12-byte head and a text ending inside the
// body, and writes back to the bytes it was read from (up to the bytes
// after the text, which are not read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "drilldown/sig_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::sig::SearchBody search;
    if (kt::sig::DecodeSearch(data, size, &search) != KT_OK) return 0;
    kt::fuzz::Check(size > kt::sig::kSearchHeadSize + search.text.size());
    std::string again;
    kt::fuzz::Check(kt::sig::EncodeSearch(search, &again) == KT_OK);
    kt::fuzz::Check(again == std::string(reinterpret_cast<const char *>(data), again.size()));
    return 0;
}
