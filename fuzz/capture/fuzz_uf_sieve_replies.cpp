// Reads arbitrary bytes as a reply of the drill-down glue the way the
// drill-down engine client takes it onto its result stack: the first byte
// chooses the search reply (1250, even) or the step reply (1254, odd), the
// rest is the body. A reply read pushes exactly one entry whose counts match
// the blocks it holds, whose texts end inside their fields and whose
// references are there when counted; a reply refused pushes nothing. The
// list status and the post-processing (which may append a status entry)
// then run on what was pushed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/sieve/usv_results.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"

namespace fuzz_uf_sieve_replies {

void UsvFuzzCheckEntry(const kt::capture::sieve::SieveResultEntry &entry) {
    kt::fuzz::Check(entry.dwMatchCount == 0 || entry.ptMatchBlock != nullptr);
    kt::fuzz::Check(std::memchr(entry.sSearch, 0, sizeof entry.sSearch) != nullptr);
    kt::fuzz::Check(std::memchr(entry.sUnused, 0, sizeof entry.sUnused) != nullptr);
    kt::fuzz::Check(std::strlen(entry.sUnused) <= std::strlen(entry.sSearch));
    kt::fuzz::Check(entry.dwMatchedAtSV1Count == 0 || entry.ptMatchedAtSV1 != nullptr);
    for (uint64_t n = 0; n < entry.dwMatchCount; ++n) {
        const kt::capture::sieve::SieveMatchBlock &block = entry.ptMatchBlock[n];
        kt::fuzz::Check(std::memchr(block.sPicklist, 0, sizeof block.sPicklist) != nullptr);
        kt::fuzz::Check(std::memchr(block.sRangeMatch, 0, sizeof block.sRangeMatch) != nullptr);
        kt::fuzz::Check(block.dwDataPointers == 0 || block.pdwDataObject != nullptr);
        // Stage-one blocks keep only links that name a position.
        for (uint64_t r = 0; entry.wStage == 0 && r < block.dwDataPointers; ++r)
            kt::fuzz::Check(block.pdwDataObject[r] != 0);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The LLD reader allocates through the kernel; the keyless entries take
    // a text of the client's module.
    kt::fuzz::BeginLibrary();
    kt::capture::sieve::RegisterSieveClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    SieveClientInstance instance;
    instance.dwMode = KT_USV_MODE_STREETS;  // no dummy PO box entry: no country data here
    instance.dwInternalMode = KT_USV_MODE_STREETS;
    instance.bInfoInPicklists = 1;
    instance.psSearch = "HIGH ST";
    const bool step = (data[0] & 1) != 0;
    instance.wStage = step ? kt::capture::sieve::kUsvStageTwo : kt::capture::sieve::kUsvStageOne;
    const StatusCode status = step ? kt::capture::sieve::ReadStepReply(instance, data + 1, size - 1)
                                   : kt::capture::sieve::ReadSearchReply(instance, data + 1, size - 1);
    kt::fuzz::Check(instance.iRefStack == (status == KT_OK ? 0 : -1));
    if (status == KT_OK) {
        UsvFuzzCheckEntry(instance.ptResultStack[0]);
        const kt::capture::sieve::SieveResultEntry &top = instance.ptResultStack[0];
        kt::capture::sieve::ListStatus(instance, top.dwActualMatches, top.dwMatchCount);
        kt::fuzz::Check(kt::capture::sieve::PostProcessTop(instance) == KT_OK);
        UsvFuzzCheckEntry(instance.ptResultStack[0]);
    }
    kt::capture::sieve::FreeResultStack(instance);
    return 0;
}

}  // namespace fuzz_uf_sieve_replies
