// Reads arbitrary USPS reply bodies (2953 presence, 2954 data version and
// date) as the batch component's reply callback does. Input: one byte
// choosing the reply id (even 2953, odd 2954), then the body. A reader that
// succeeds must leave terminated texts within their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "batch/batch_startup.h"
#include "fuzz/fuzz_library.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint32_t id = (data[0] & 1) != 0 ? kt::batch::kUspsDataInfoReply : kt::batch::kUspsPresenceReply;
    kt::batch::UspsReply reply;
    const StatusCode status = kt::batch::ReadUspsReply(id, std::span<const uint8_t>(data + 1, size - 1), reply);
    if (status == KT_OK) {
        if (std::memchr(reply.version, 0, sizeof reply.version) == nullptr) __builtin_trap();
        if (std::memchr(reply.date, 0, sizeof reply.date) == nullptr) __builtin_trap();
        if (reply.present > 1) __builtin_trap();
    }
    return 0;
}
