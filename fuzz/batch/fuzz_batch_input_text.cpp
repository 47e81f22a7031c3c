// Reads arbitrary text as the input address of a batch search and keeps its
// comma-separated fields (quoted fields too) as the slot's retained lines,
// for a layout of as many lines as the first byte says: at most that many
// lines (and never more than the slot holds) are kept, each terminated
// within its width, and the text's own bytes are never read past its end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "batch/batch_instance.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint64_t lineCount = data[0] % 40;
    // The host's text ends at its first NUL, as a C string does.
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    auto slot = std::make_unique<kt::batch::SearchSlot>();
    kt::batch::RetainInputAddress(*slot, text.c_str(), lineCount);
    const kt::batch::SlotResults &results = slot->results;
    Check(results.retainedCount <= lineCount && results.retainedCount <= static_cast<uint64_t>(kt::batch::kRetainedLineCount));
    for (const auto &line : results.retainedLines) CheckTerminated(line);
    return 0;
}
