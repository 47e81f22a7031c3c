// Reads arbitrary bytes as the body of a single-line search message (2201):
// the first byte chooses the message version (b % 3), the rest is the body.
// The reader never leaves the body; what it accepts holds no more terms
// than counted, no word over the longest kept, and every filter exactly as
// long as its count byte says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dictionary/sl_messages.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t version = data[0] % 3;
    kt::sl::SearchHeader header;
    std::vector<kt::sl::SearchTerm> terms;
    if (kt::sl::DecodeSearch(data + 1, size - 1, version, &header, &terms) != KT_OK) return 0;
    kt::fuzz::Check(terms.size() <= header.termCount);
    for (const kt::sl::SearchTerm &term : terms) {
        kt::fuzz::Check(term.word.size() <= kt::sl::kSlMaxWord);
        if (!term.filter.empty()) kt::fuzz::Check(term.filter.size() == 1 + size_t{term.filter[0]} * 3);
    }
    return 0;
}
