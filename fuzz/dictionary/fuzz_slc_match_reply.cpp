// Reads arbitrary bytes as a match message (2251) the way the single-line
// search client takes it into its match pool: the first byte chooses the
// message version (b % 3), the rest is the body. The client's instance has
// sent two terms and takes at most 8 matches. Whatever the bytes, the
// reader stays inside the body; the pool never holds more than its maximum,
// every match has an LLD, and every unmatched record names a text the
// instance keeps (a term sent or a part text received).
#include <cstddef>
#include <cstdint>

#include "dictionary/client/slc_client.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"

namespace fuzz_slc_match_reply {

constexpr uint64_t kSlcFuzzMaxResults = 8;

bool SlcFuzzKeeps(const kt::slc::MorvaneClientInstance &instance, const char *text) {
    for (const kt::slc::SlcTermRecord &record : instance.terms) {
        if (record.text.c_str() == text) return true;
    }
    return false;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The LLD reader allocates through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint32_t version = data[0] % 3;
    kt::slc::MorvaneClientInstance instance;
    instance.terms.push_back({"HIGH ST", "S11", true});
    instance.terms.push_back({"LONDON", {}, false});
    instance.sentTerms = 2;
    instance.termCount = 2;
    instance.maxResults = kSlcFuzzMaxResults;
    // Two messages of the same bytes: the second meets a filled pool.
    for (int round = 0; round < 2; ++round) {
        if (kt::slc::TakeMatchMessage(instance, data + 1, size - 1, version) != KT_OK) break;
    }
    kt::fuzz::Check(instance.pool.size() <= kSlcFuzzMaxResults);
    for (const kt::slc::SingleLineMatch &match : instance.pool) {
        kt::fuzz::Check(match.lld != nullptr);
        for (const UnusedLine &line : match.unmatched) kt::fuzz::Check(SlcFuzzKeeps(instance, line.psText));
    }
    return 0;
}

}  // namespace fuzz_slc_match_reply
