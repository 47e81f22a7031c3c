// Reads arbitrary bytes as a locale data file: the tables, every locale's
// collation block at its offset, and comparisons by each collation that
// loads, so that row and sequence references taken from the file are used.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/fuzz_library.h"
#include "kernel/locale/kt_locale_internal.h"
#include "kt_general.h"
#include "kt_locale.h"

using kt::locale::CollationTable;

namespace fuzz_locale_file {

const char *const kTexts[] = {"", "a", "cote", "c\xF4t\xE9", "co-op", "\x9Cuvre", "ach", "xyz\xFF"};

// Wraps the table in a one-entry locale on the stack, so a collation can be compared with no
// locale loaded. Each call makes 4 × (64 + 2) = 264 comparisons. The table stays the caller's to
// free.
void CompareAll(CollationTable *table, const std::string &extraA, const std::string &extraB) {
    LocaleTable entry{nullptr, kt::locale::kKindCollation, nullptr, table};
    Locale locale{nullptr, &entry, 0};
    volatile int sink = 0;
    for (uint32_t flags = 0; flags < 4; ++flags) {
        for (const char *a : kTexts) {
            for (const char *b : kTexts) sink = sink + KTLocaleStringCompare(&locale, flags, a, b, KT_STR_WHOLE);
        }
        sink = sink + KTLocaleStringCompare(&locale, flags, extraA.c_str(), extraB.c_str(), KT_STR_WHOLE);
        // The extra texts may be shorter than 3 bytes, even empty.
        sink = sink + KTLocaleStringCompare(&locale, flags, extraA.c_str(), extraB.c_str(), 3);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    _ErrorDisable();
    kt::fuzz::BeginLibrary(KT_APPMODE_NO_LOG_FILE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    kt::locale::LocaleTables *tables = nullptr;
    if (kt::locale::ParseLocaleTables(file, "fuzz", &tables) != KT_OK) return 0;
    // Texts from the input's tail, terminated copies.
    const size_t tail = size < 16 ? size : 16;
    const std::string extra(reinterpret_cast<const char *>(data + size - tail), tail);
    // Going through c_str() cuts at the first zero byte. With a 16-byte tail free of zeros, extraA
    // has all 16 bytes and extraB the last 8.
    const std::string extraA(extra.c_str());
    const std::string extraB(extra.substr(tail / 2).c_str());
    // The cap of 8 bounds the time one input can take.
    for (uint16_t i = 0; i < tables->localeCount && i < 8; ++i) {
        const uint32_t offset = tables->locales[i].collationOffset;
        // A successful parse must leave both indexes below their counts; an index equal to its
        // count is already outside.
        if (tables->locales[i].language >= tables->languageCount || tables->locales[i].country >= tables->countryCount) {
            __builtin_trap();
        }
        // subspan past the end is undefined, so a larger offset becomes an empty block, as offset
        // == size does.
        const std::span<const uint8_t> block = offset <= size ? file.subspan(offset) : std::span<const uint8_t>();
        CollationTable *table = nullptr;
        if (kt::locale::ParseCollation(block, "fuzz", &table) == KT_OK) CompareAll(table, extraA, extraB);
        // Reached after a failed parse too, when table may still be null.
        kt::locale::FreeCollation(table);
    }
    kt::locale::FreeLocaleTables(tables);
    return 0;
}

}  // namespace fuzz_locale_file
