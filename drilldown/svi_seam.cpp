// A drill-down reader over index bytes in memory, for tests and fuzzing:
// the same index contexts as an open reader, with no store, no dictionary
// attachment and no registry.
#include <new>

#include "drilldown/svi_seam.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_status_kernel.h"

namespace kt::svi {

// Builds a reader whose indexes read from byte spans given by the caller. OpenReaderFromBytes sets
// the ancestry function, opens the main index, then the additional ones in the given order, and
// computes the capabilities last; a failure on the way deletes the partial reader. The bytes are
// referenced, not copied, so they must outlive the reader. SeamTieAll is the default ancestry
// function and cuts a list to its first position.
StatusCode SeamTieAll(void *, uint64_t *, uint32_t *count) {
    if (count != nullptr && *count > 1) *count = 1;
    return KT_OK;
}

namespace {

SviBlock BlockOver(std::span<const uint8_t> bytes) {
    SviBlock block;
    block.image = bytes.data();
    block.imageSize = bytes.size();
    return block;
}

StatusCode OpenIndexes(const SeamOpenOptions &options, SieveReader *reader) {
    reader->main.block = BlockOver(options.mainBytes);
    StatusCode status = ReadIndexFields(&reader->main, false);
    if (status != KT_OK) return status;
    for (const SeamAdditionalBlock &additional : options.additional) {
        // Added to the reader before it is read, so that DeleteReader also frees a context whose
        // reading fails.
        reader->additional.push_back(kt::MakeUnique<SieveIndexContext>());
        SieveIndexContext *context = reader->additional.back().get();
        context->block = BlockOver(additional.bytes);
        context->firstOwnPosition = additional.firstOwnPosition;
        context->relocation = additional.relocation;
        status = ReadIndexFields(context, true);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode OpenReaderFromBytes(const SeamOpenOptions &options, SieveReader **reader, uint64_t *capabilities) {
    *reader = nullptr;
    if (capabilities != nullptr) *capabilities = 0;
    SieveReader *opened = NewReader();
    if (opened == nullptr) return SviNoMemory("Cannot allocate initialisation instance");
    opened->ancestry = options.ancestry != nullptr ? options.ancestry : SeamTieAll;
    opened->ancestryContext = options.ancestryContext;
    const StatusCode status = kt::NoMemoryStatus([&] { return OpenIndexes(options, opened); },
                                                 [] { return SviNoMemory("SIX : allocating additional indexes"); });
    if (status != KT_OK) {
        DeleteReader(opened);
        return status;
    }
    if (capabilities != nullptr) *capabilities = ComputeCapabilities(*opened);
    *reader = opened;
    return KT_OK;
}

void CloseReaderFromBytes(SieveReader **reader) {
    if (reader == nullptr) return;
    // DeleteReader accepts null, and the caller's pointer is cleared afterwards, so closing twice
    // through the same pointer does nothing more.
    DeleteReader(*reader);
    *reader = nullptr;
}

}  // namespace kt::svi
