// Reads arbitrary bytes as a dictionary file: loads it every way the store
// does (words from the file, an image of the index, an image of the whole
// file), reads every index entry of every kind and some direct offsets, and
// searches the alias area with the words found. An input that begins with
// a zero word is also searched as an alias area by itself. A damaged file
// gives statuses; nothing is read outside what was loaded.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "datastore/words/store_dictionary.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace fuzz_dictionary {

int gFile = -1;
constexpr uint64_t kMaxEntries = 2048;
constexpr int kLookups = 24;

int Count(void *context, uint32_t, const char *form) {
    ++*static_cast<int *>(context);
    // Touch the form to its end.
    return std::strlen(form) > 1000 ? 1 : 0;
}

bool Known(StatusCode status) {
    return status == KT_OK || status == KT_ERR_READ_SEEK || status == KT_ERR_NO_MEMORY;
}

void Exercise(kt::store::MutTable &table, const uint8_t *data, size_t size) {
    char word[256];
    kt::store::AliasIndex alias;
    const StatusCode setup = kt::store::SetupAlias(&alias, table.pbyAlias, table.qwAliasSize);
    if (setup != KT_OK && setup != KT_ERR_NO_MEMORY) __builtin_trap();
    int delivered = 0;
    int lookups = 0;
    const uint64_t entries = table.qwIndexEntries < kMaxEntries ? table.qwIndexEntries : kMaxEntries;
    for (uint64_t entry = 0; entry < entries; ++entry) {
        for (uint32_t kind : {0u, 1u, 3u, 5u}) {
            const uint64_t number = kind == 0 ? entry : entry - (kind == 1 ? 512 : kind == 3 ? 1024 : 2048);
            if (kind != 0 && number > entry) continue;
            const StatusCode status = kt::store::ReadDict(number, kind, word, sizeof word, &table);
            if (status != KT_OK && status != KT_ERR_LL2_BAD_WORD) __builtin_trap();
            if (status == KT_OK && kind == 0 && lookups < kLookups) {
                ++lookups;
                kt::store::LookupAlias(&alias, 3, 1, static_cast<uint32_t>(entry % 3), Count, word, &delivered);
            }
        }
    }
    // Direct offsets: the start of the records and offsets taken from the input.
    for (size_t i = 0; i + 4 <= size && i < 256; i += 4) {
        uint32_t offset = 0;
        std::memcpy(&offset, data + i, 4);
        const uint64_t number = i == 0 ? 256 : offset & 0x3fffffffu;
        const StatusCode status = kt::store::ReadDict(number, 7, word, 1 + i % 64, &table);
        if (status != KT_OK && status != KT_ERR_LL2_BAD_WORD) __builtin_trap();
    }
    for (const char *key : {"", "W", "ROAD", "SAINT", "STRASSE"}) {
        kt::store::LookupAlias(&alias, 3, 1, 0, Count, key, &delivered);
    }
    table.bDisplay = 1;
    kt::store::ReadDict(0, 0, word, sizeof word, &table);
    table.bDisplay = 0;
    kt::store::DestroyAlias(&alias);
}

// Inputs that begin with a format word of 0 are also searched as an alias
// area of their own, so that damaged tries are reached without a header.
void SearchAsAliasArea(const uint8_t *data, size_t size) {
    if (size < 16 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 0) return;
    kt::store::AliasIndex alias;
    if (kt::store::SetupAlias(&alias, data, size) != KT_OK) return;
    int delivered = 0;
    char word[8];
    for (uint32_t i = 0; i < 24; ++i) {
        std::snprintf(word, sizeof word, "W%u", i);
        kt::store::LookupAlias(&alias, 3, 1, i % 3, Count, word, &delivered);
    }
    kt::store::DestroyAlias(&alias);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The readers allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    char path[kt::fuzz::kTempPatternSize];
    kt::fuzz::TempPattern(path, "dictionary.");
    gFile = mkstemp(path);
    if (gFile >= 0) unlink(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SearchAsAliasArea(data, size);
    if (gFile < 0 || ftruncate(gFile, 0) != 0) return 0;
    if (size != 0 && pwrite(gFile, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    for (int mode = 0; mode <= 2; ++mode) {
        kt::store::MutTable table;
        const StatusCode status =
            mode == 0 ? kt::store::SetupMutTable(&table, gFile) : kt::store::LoadTpxImage(&table, gFile, mode);
        if (!Known(status)) __builtin_trap();
        if (status == KT_OK) Exercise(table, data, size);
        kt::store::FreeMutTableBlocks(&table);
    }
    return 0;
}

}  // namespace fuzz_dictionary
