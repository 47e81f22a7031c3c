// Reads arbitrary bytes as the body of a drill-down open message (1200):
// the first byte chooses the message version (odd: 4, even: 0), the rest is
// the body. What the reader accepts holds no more levels and strings than
// the body could carry, and writes back to the bytes it was read from (up
// to the bytes after the last field, which are not read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "drilldown/sig_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t version = (data[0] & 1) != 0 ? 4 : 0;
    const uint8_t *body = data + 1;
    const size_t length = size - 1;
    kt::sig::OpenBody open;
    if (kt::sig::DecodeOpen(body, length, version, &open) != KT_OK) return 0;
    kt::fuzz::Check(open.noShowLevels.size() * 2 <= length);
    kt::fuzz::Check(open.poBoxStrings.size() <= length);
    std::string again;
    kt::fuzz::Check(kt::sig::EncodeOpen(open, version, &again) == KT_OK);
    kt::fuzz::Check(again.size() <= length);
    kt::fuzz::Check(again == std::string(reinterpret_cast<const char *>(body), again.size()));
    return 0;
}
