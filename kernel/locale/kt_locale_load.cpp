// Loading from the locale data file: the three tables, and one locale's
// collation block. Each reads the fixed header first, then exactly the bytes
// that the header's counts describe, and hands them to the reader.
#include "kernel/locale/kt_locale_internal.h"
#include "kt_status_kernel.h"

namespace kt::locale {

StatusCode LoadLocaleTables(LocaleTables **out) {
    *out = nullptr;
    LocaleFile file;
    FixedBytes bytes;
    StatusCode status = file.Open();
    if (status == KT_OK) status = file.Read(0, kFileHeaderSize, bytes);
    FileCounts counts{};
    if (status == KT_OK) status = ParseFileHeader(bytes.view(), file.Name(), counts);
    if (status == KT_OK) status = file.Read(0, TablesSize(counts), bytes);
    if (status == KT_OK) status = ParseLocaleTables(bytes.view(), file.Name(), out);
    return status;
}

StatusCode LoadCollation(const LocaleRecord &record, CollationTable **out) {
    *out = nullptr;
    LocaleFile file;
    FixedBytes bytes;
    StatusCode status = file.Open();
    if (status == KT_OK) status = file.Read(record.collationOffset, kCollationHeaderSize, bytes);
    CollationCounts counts{};
    if (status == KT_OK) status = ParseCollationHeader(bytes.view(), file.Name(), counts);
    if (status == KT_OK) status = file.Read(record.collationOffset, CollationSize(counts), bytes);
    if (status == KT_OK) status = ParseCollation(bytes.view(), file.Name(), out);
    return status;
}

}  // namespace kt::locale
