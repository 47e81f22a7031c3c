// A drill-down reader over index bytes in memory: no store, no shared
// dictionary, no registry. Tests and the fuzz target open one with the bytes
// of a dictionary block (the main index) and of additional blocks, then drive
// it with the ordinary calls (Sieve_Search, Sieve_Step, KTSVIAccess codes 2,
// 3 and 4 with the reader in the instance slot). Close it with
// CloseReaderFromBytes, never with code 1 (it holds no dictionary attachment).
//
// Depends on: svi_reader.h.
#pragma once

#include <cstdint>
#include <span>

#include "drilldown/svi_reader.h"

namespace kt::svi {

// One additional index in memory: its dictionary block's bytes and the
// numbering of its data positions in the store (firstOwnPosition: where the
// additional data set's own positions begin in the numbering it was written
// with; relocation: added to table entries and to link-info references at or
// above firstOwnPosition).
struct SeamAdditionalBlock {
    std::span<const uint8_t> bytes;
    uint32_t firstOwnPosition = 0;
    int64_t relocation = 0;
};

struct SeamOpenOptions {
    std::span<const uint8_t> mainBytes;                // the main dictionary block
    std::span<const SeamAdditionalBlock> additional;   // in index-number order (1, 2, ...)
    // Ancestry test of the step (see SviAncestryFn). NULL: SeamTieAll, which
    // ties every entry to every object reference (a pair always reduces to
    // one position).
    SviAncestryFn ancestry = nullptr;
    void *ancestryContext = nullptr;
};

// Opens a reader over the bytes (which must outlive it): reads the index
// fields of every block (schemes for additional ones) as the open does.
// 0 and *reader, or the status (-1012 bad header, -1001) and *reader NULL.
// *capabilities (may be NULL) receives the SieveCapabilities word.
StatusCode OpenReaderFromBytes(const SeamOpenOptions &options, SieveReader **reader,
                               uint64_t *capabilities = nullptr);

// Frees a reader made by OpenReaderFromBytes and sets *reader to NULL.
void CloseReaderFromBytes(SieveReader **reader);

// Ancestry for a reader without a store: reduces any positions to the first
// one (*count becomes 1 when it was above 0), so every pair is tied.
StatusCode SeamTieAll(void *context, uint64_t *positions, uint32_t *count);

// The SieveCapabilities word over the reader's indexes (shared with open).
uint64_t ComputeCapabilities(const SieveReader &reader);

}  // namespace kt::svi
