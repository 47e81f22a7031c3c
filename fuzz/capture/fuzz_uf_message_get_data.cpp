// Reads arbitrary bytes as the body of a data request, both as 2002 and as
// 2007. What a reader accepts writes again to exactly as many bytes and
// reads back to the same fields (positions with bit 31 cleared, as every
// writer sends them).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/uf_messages.h"
#include "fuzz/fuzz_checks.h"

namespace fuzz_uf_message_get_data {

std::vector<uint32_t> UfFuzzMasked(std::vector<uint32_t> positions) {
    for (uint32_t &p : positions) p &= kt::capture::kUfReferenceMask;
    return positions;
}

void UfFuzzGetData(uint32_t id, const uint8_t *data, size_t size) {
    kt::capture::UfGetDataBody body;
    if (kt::capture::DecodeUfGetData(id, data, size, &body) != KT_OK) return;
    kt::fuzz::Check(body.kind <= kt::capture::kUfKindObjects);
    std::vector<uint8_t> again;
    kt::fuzz::Check(kt::capture::EncodeUfGetData(id, body, &again) == KT_OK);
    kt::fuzz::Check(again.size() == size);
    kt::capture::UfGetDataBody back;
    kt::fuzz::Check(kt::capture::DecodeUfGetData(id, again.data(), again.size(), &back) == KT_OK);
    kt::fuzz::Check(back.kind == body.kind && back.threshold == body.threshold &&
                    back.hierarchical == body.hierarchical && back.expandRanges == body.expandRanges &&
                    back.dataIncomplete == body.dataIncomplete && back.elements == body.elements);
    kt::fuzz::Check(back.references == UfFuzzMasked(body.references));
    kt::fuzz::Check(back.grandparents == UfFuzzMasked(body.grandparents));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    UfFuzzGetData(kt::capture::kUfMsgGetData, data, size);
    UfFuzzGetData(kt::capture::kUfMsgGetDataGrand, data, size);
    return 0;
}

}  // namespace fuzz_uf_message_get_data
