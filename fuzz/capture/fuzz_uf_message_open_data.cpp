// Reads arbitrary bytes as the body of message 2000 (open the data set).
// What the reader accepts had its id's NUL within the first 4 bytes and one
// of the lengths of the two forms, writes again to a body of the same length
// (the short form exactly) and reads back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/uf_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::capture::UfOpenDataBody body;
    if (kt::capture::DecodeUfOpenData(data, size, &body) != KT_OK) return 0;
    kt::fuzz::Check(body.dataId.size() <= kt::capture::kUfDataIdMax);
    kt::fuzz::Check(body.longForm == (size > kt::capture::kUfOpenDataIdField));
    std::vector<uint8_t> again;
    kt::fuzz::Check(kt::capture::EncodeUfOpenData(body, &again) == KT_OK);
    if (!body.longForm) {
        kt::fuzz::Check(again.size() <= size && std::memcmp(again.data(), data, again.size()) == 0);
        return 0;
    }
    kt::fuzz::Check(again.size() == 10);
    kt::capture::UfOpenDataBody back;
    kt::fuzz::Check(kt::capture::DecodeUfOpenData(again.data(), again.size(), &back) == KT_OK);
    kt::fuzz::Check(back.dataId == body.dataId && back.maxMatches == body.maxMatches &&
                    back.skipOverlayPremise == body.skipOverlayPremise);
    return 0;
}
