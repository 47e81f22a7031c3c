// Reads arbitrary bytes as the body of a single-line search initialise
// message (2200). The reader never leaves the body; what it accepts writes
// back into a body that reads to the same settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dictionary/sl_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::sl::InitBody body;
    if (kt::sl::DecodeInit(data, size, &body) != KT_OK) return 0;
    std::string again;
    kt::fuzz::Check(kt::sl::EncodeInit(body, &again) == KT_OK);
    kt::sl::InitBody reread;
    kt::fuzz::Check(kt::sl::DecodeInit(reinterpret_cast<const uint8_t *>(again.data()), again.size(), &reread) == KT_OK);
    kt::fuzz::Check(reread.flags == body.flags && reread.outOfOrder == body.outOfOrder &&
                    reread.templates == body.templates && reread.itemOrder == body.itemOrder);
    return 0;
}
