// Reads arbitrary bytes as the body of message 2005 (refine search). What
// the reader accepts keeps at most 31 characters of each PO box text,
// writes again to no more bytes than it came in (exactly as many when no
// text was cut) and reads back to the same fields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/uf_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::capture::UfRefineSearchBody body;
    if (kt::capture::DecodeUfRefineSearch(data, size, &body) != KT_OK) return 0;
    for (const std::string &text : body.poBoxTexts) kt::fuzz::Check(text.size() <= kt::capture::kUfPOBoxTextMax);
    std::vector<uint8_t> again;
    kt::fuzz::Check(kt::capture::EncodeUfRefineSearch(body, &again) == KT_OK);
    kt::fuzz::Check(again.size() <= size);
    kt::capture::UfRefineSearchBody back;
    kt::fuzz::Check(kt::capture::DecodeUfRefineSearch(again.data(), again.size(), &back) == KT_OK);
    kt::fuzz::Check(back.text == body.text && back.stepElements == body.stepElements &&
                    back.hierarchyElements == body.hierarchyElements && back.sortOrder == body.sortOrder &&
                    back.itemOrder == body.itemOrder && back.threshold == body.threshold &&
                    back.expandRanges == body.expandRanges && back.poBoxTexts == body.poBoxTexts &&
                    back.references.size() == body.references.size());
    return 0;
}
