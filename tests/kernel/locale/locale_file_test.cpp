// The locale data file: a golden file worked out by hand against the writer
// and the reader, known-bad inputs, every truncation, and the errors of
// loading from the program directory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/locale/kt_locale_internal.h"
#include "support/locale_fixture.h"
#include "support/writers/locale_writer.h"

namespace {

using kt::locale::CollationTable;
using kt::locale::LocaleTables;
using kt::test::LocaleTest;

using Bytes = std::vector<uint8_t>;

// Holds one small locale data file in two forms, as bytes written by hand in GoldenFile() and as a
// description for the writer in GoldenSpec(), which must be changed together. The writer has to
// produce exactly these bytes and the readers have to understand them. The same bytes are then
// damaged, cut at each length and passed through ParseBoth(), which runs the two readers one after
// the other. The last test goes through the public calls instead, with files in the program
// directory.
void Append(Bytes &out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
void Zeros(Bytes &out, size_t n) { out.insert(out.end(), n, 0); }

// The terms are the header, one language, one country and one locale. The locale record stores the
// same offset as 0x5F, 5 * 16 + 15 = 95, so a change to any of these sizes must be made in both
// places.
constexpr size_t kGoldenCollation = 95;  // 24 + 28 + 5 + 38

// One language, one country, one locale and a two-level collation, byte by byte.
Bytes GoldenFile() {
    // Numbers are stored low byte first: 0x02, 0x00 is 2, and 0x00, 0x01 is 0x100.
    Bytes b;
    Append(b, {0x4C, 0x6F, 0x63, 0x61, 0x6C, 0x65, 0x0D, 0x0A, 0x00});  // "Locale\r\n" NUL
    Zeros(b, 5);                                                     // reserved
    Append(b, {0x01, 0x00});                                         // 1 language
    Append(b, {0x01, 0x00});                                         // 1 country
    Append(b, {0x01, 0x00});                                         // 1 locale
    Zeros(b, 4);                                                     // reserved
    // language 0
    Append(b, {0x66, 0x72});                                         // "fr"
    Append(b, {0x66, 0x72, 0x61});                                   // "fra"
    Zeros(b, 3);                                                     // reserved
    Append(b, {0x46, 0x72, 0x65, 0x6E, 0x63, 0x68});                 // "French"
    Zeros(b, 14);                                                    // rest of the 20-byte name
    // country 0
    Append(b, {0x43, 0x41});                                         // "CA"
    Append(b, {0x43, 0x41, 0x4E});                                   // "CAN"
    // locale 0
    Append(b, {0x00, 0x00});                                         // language 0
    Append(b, {0x00, 0x00});                                         // country 0
    // Counted from the start of the file, not from the end of the tables.
    Append(b, {0x5F, 0x00, 0x00, 0x00});                             // collation at 95
    Append(b, {0x43, 0x61, 0x6E, 0x61, 0x64, 0x61});                 // "Canada"
    Zeros(b, 24);                                                    // rest of the 30-byte name
    // collation block at 95
    Append(b, {0x4C, 0x6F, 0x63, 0x61, 0x6C, 0x65, 0x0D, 0x0A, 0x00});  // "Locale\r\n" NUL
    Zeros(b, 1);                                                     // reserved
    Append(b, {0x02, 0x00});                                         // 2 levels
    Append(b, {0x02, 0x00});                                         // 2 weight rows
    // In the masks bit n stands for level n, so 2 means level 1 alone and the 1 below means level
    // 0 alone.
    Append(b, {0x02, 0x00});                                         // level 1 backward
    Append(b, {0x01, 0x00});                                         // level 0 counted
    Append(b, {0x01, 0x00});                                         // 1 sequence
    Append(b, {0x10, 0x00, 0x01, 0x00});                             // row 0: 0x10, 1
    Append(b, {0x20, 0x00, 0x02, 0x00});                             // row 1: 0x20, 2
    // 256 entries of 6 bytes make 1536 bytes, one entry for each byte value whether it is used or
    // not.
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x2D) {
            Append(b, {0x2D, 0x00, 0x01, 0x00, 0x01, 0x00});         // '-': identity 0x2D, ignored at level 0, row 1
        } else if (byte == 0x61) {
            Append(b, {0x61, 0x00, 0x00, 0x00, 0x01, 0x00});         // 'a': identity 0x61, not ignored, row 1
        } else {
            Zeros(b, 6);                                             // identity 0, not ignored, row 0
        }
    }
    // A sequence takes 2 + 4 + 2 + 2 + 2 = 12 bytes.
    Append(b, {0x00, 0x01});                                         // sequence identity 0x100
    Append(b, {0x61, 0x65, 0x00, 0x00});                             // text "ae"
    Append(b, {0x02, 0x00});                                         // ignored at level 1
    Append(b, {0x02, 0x00});                                         // 2 rows
    // Two rows starting at row 0 use up both rows of the table, so any later start would run past
    // its end.
    Append(b, {0x00, 0x00});                                         // from row 0
    return b;
}

kt::test::LocaleFileSpec GoldenSpec() {
    kt::test::CollationSpec c;
    c.levels = 2;
    c.backwardMask = 0x2;
    c.countedMask = 0x1;
    c.rows = {{0x10, 1}, {0x20, 2}};
    // The order is identity, ignore mask, row number. Entries not set here must come out as zeros
    // to match the golden bytes.
    c.bytes[uint8_t{'-'}] = {0x2D, 0x1, 1};
    c.bytes[uint8_t{'a'}] = {0x61, 0x0, 1};
    c.sequences = {{0x100, "ae", 0x2, 2, 0}};
    kt::test::LocaleFileSpec spec;
    spec.languages = {{"fr", "fra", "French"}};
    spec.countries = {{"CA", "CAN"}};
    // The last number is an index into spec.collations; the writer turns it into the file offset
    // 95.
    spec.locales = {{0, 0, "Canada", 0}};
    spec.collations = {c};
    return spec;
}

// Both readers over one file: the tables, then the collation of locale 0.
StatusCode ParseBoth(const Bytes &file) {
    LocaleTables *tables = nullptr;
    StatusCode status = kt::locale::ParseLocaleTables(file, "test", &tables);
    if (status != KT_OK) return status;
    // Copied now because the tables are freed on the next line.
    const uint32_t offset = tables->locales[0].collationOffset;
    kt::locale::FreeLocaleTables(tables);
    std::span<const uint8_t> block(file);
    // subspan() must not be given an offset beyond the span, so such an offset becomes an empty
    // block and the second reader has to refuse it.
    block = offset <= block.size() ? block.subspan(offset) : std::span<const uint8_t>();
    CollationTable *table = nullptr;
    status = kt::locale::ParseCollation(block, "test", &table);
    // Also reached when the read failed, so FreeCollation() has to accept the pointer as
    // ParseCollation() leaves it, starting from null.
    kt::locale::FreeCollation(table);
    return status;
}

TEST_F(LocaleTest, GoldenFileMatchesWriterAndReadsBack) {
    const Bytes golden = GoldenFile();
    // 95 + 20 + 8 + 1536 + 12 = 1671 bytes: tables, collation header, two rows, byte entries and
    // one sequence.
    ASSERT_EQ(golden.size(), kGoldenCollation + 20 + 8 + 1536 + 12);
    // If writer and reader shared a mistake, writing and reading back would not show it. Bytes
    // worked out by hand do.
    EXPECT_EQ(kt::test::WriteLocaleFile(GoldenSpec()), golden);

    LocaleTables *tables = nullptr;
    ASSERT_EQ(kt::locale::ParseLocaleTables(golden, "golden", &tables), KT_OK);
    EXPECT_EQ(tables->languageCount, 1);
    EXPECT_STREQ(tables->languages[0].code2, "fr");
    EXPECT_STREQ(tables->languages[0].code3, "fra");
    EXPECT_STREQ(tables->languages[0].name, "French");
    EXPECT_EQ(tables->countryCount, 1);
    EXPECT_STREQ(tables->countries[0].code2, "CA");
    EXPECT_STREQ(tables->countries[0].code3, "CAN");
    ASSERT_EQ(tables->localeCount, 1);
    EXPECT_EQ(tables->locales[0].language, 0);
    EXPECT_EQ(tables->locales[0].country, 0);
    EXPECT_STREQ(tables->locales[0].countryName, "Canada");
    EXPECT_EQ(tables->locales[0].collationOffset, kGoldenCollation);
    // The reader adds one record after the last locale, so index 1 can be read although
    // localeCount is 1.
    EXPECT_EQ(tables->locales[1].language, 0xFFFF) << "the end record";
    EXPECT_EQ(tables->locales[1].country, 0xFFFF);
    kt::locale::FreeLocaleTables(tables);

    CollationTable *table = nullptr;
    ASSERT_EQ(kt::locale::ParseCollation(std::span<const uint8_t>(golden).subspan(kGoldenCollation), "golden", &table),
              KT_OK);
    EXPECT_EQ(table->levels, 2);
    EXPECT_EQ(table->rowCount, 2u);
    EXPECT_EQ(table->backwardMask, 0x2);
    EXPECT_EQ(table->countedMask, 0x1);
    EXPECT_EQ(table->levelFlag2, 1);
    EXPECT_EQ(table->levelFlag1, 2);
    EXPECT_EQ(table->bytes[uint8_t{'-'}].identity, 0x2D);
    EXPECT_EQ(table->bytes[uint8_t{'-'}].ignoreMask, 0x1);
    // The row number of the file has become a pointer to the weights: row 1 holds 0x20 and 2.
    EXPECT_EQ(table->bytes[uint8_t{'-'}].row[0], 0x20u);
    EXPECT_EQ(table->bytes[uint8_t{'-'}].row[1], 2u);
    // Entries that name the same row share one pointer; the weights are not copied per byte.
    EXPECT_EQ(table->bytes[uint8_t{'a'}].row, table->bytes[uint8_t{'-'}].row);
    EXPECT_EQ(table->bytes[uint8_t{'b'}].identity, 0);
    EXPECT_EQ(table->bytes[uint8_t{'b'}].row[0], 0x10u);
    ASSERT_EQ(table->sequenceCount, 1);
    EXPECT_EQ(table->sequences[0].identity, 0x100);
    EXPECT_EQ(table->sequences[0].length, 2);
    EXPECT_STREQ(table->sequences[0].text, "ae");
    EXPECT_EQ(table->sequences[0].ignoreMask, 0x2);
    EXPECT_EQ(table->sequences[0].rowCount, 2);
    // The sequence starts at row 0, the row that the untouched entry of 'b' also uses.
    EXPECT_EQ(table->sequences[0].firstRow, table->bytes[uint8_t{'b'}].row);
    EXPECT_EQ(table->sequences[1].length, 0) << "an empty text ends the sequences";
    kt::locale::FreeCollation(table);
}

TEST_F(LocaleTest, LongTextsAreCutToTheirFields) {
    kt::test::LocaleFileSpec spec = GoldenSpec();
    spec.languages[0].name = "A language name that is far too long";
    spec.locales[0].countryName = "A country name longer than nineteen";
    // The text field has 4 bytes, so this fills it completely. The reader keeps three characters
    // to have room for the NUL.
    spec.collations[0].sequences[0].text = "abcd";  // four characters, no NUL in the field
    const Bytes file = kt::test::WriteLocaleFile(spec);
    LocaleTables *tables = nullptr;
    ASSERT_EQ(kt::locale::ParseLocaleTables(file, "test", &tables), KT_OK);
    EXPECT_STREQ(tables->languages[0].name, "A language name tha");
    // The field in the file has 30 bytes, but the reader keeps only 19 characters of a country
    // name, as it does for a language name.
    EXPECT_STREQ(tables->locales[0].countryName, "A country name long");
    kt::locale::FreeLocaleTables(tables);
    CollationTable *table = nullptr;
    // The fields have fixed widths, so the longer names do not move the collation and
    // kGoldenCollation still holds.
    ASSERT_EQ(kt::locale::ParseCollation(std::span<const uint8_t>(file).subspan(kGoldenCollation), "test", &table),
              KT_OK);
    EXPECT_STREQ(table->sequences[0].text, "abc");
    EXPECT_EQ(table->sequences[0].length, 3);
    kt::locale::FreeCollation(table);
}

// One way to damage the golden file: overwrite a byte, cut the end off, or both. The byte is
// written before the cut, so offset must lie within the whole file.
struct BadCase {
    const char *what;
    size_t offset;     // byte to change (ignored when value < 0)
    int value;
    size_t keep;       // bytes kept (0: all)
};

TEST_F(LocaleTest, KnownBadInputsAreCorrupt) {
    constexpr size_t kLocale = 57;                           // 24 + 28 + 5
    // This gives 95 + 20 + 8 = 123, and the sequence starts at 123 + 1536 = 1659.
    constexpr size_t kEntries = kGoldenCollation + 20 + 8;   // byte entries
    constexpr size_t kSequence = kEntries + 256 * 6;
    // Most cases miss a limit narrowly: 94 bytes of tables, row 2 where only 0 and 1 exist,
    // sequence rows 1 + 2 = 3 out of 2. A locale count of 2 makes the second record start at 95,
    // on the collation magic, where the language index reads 0x6F4C. The changed offset is 0x105F
    // = 4191 in a file of 1671 bytes. With 200 rows the collation would end at 115 + 800 + 1536 +
    // 12 = 2463.
    const BadCase cases[] = {
        {"wrong file magic", 0, 'X', 0},
        {"magic without its NUL", 8, 'X', 0},
        {"header cut short", 0, -1, 23},
        {"tables cut short", 0, -1, kGoldenCollation - 1},
        {"more locales than the file holds", 18, 2, 0},
        {"language index out of range", kLocale, 1, 0},
        {"country index out of range", kLocale + 2, 1, 0},
        {"collation offset past the end", kLocale + 5, 0x10, 0},
        {"wrong collation magic", kGoldenCollation, 'X', 0},
        {"collation header cut short", 0, -1, kGoldenCollation + 19},
        {"collation cut short", 0, -1, kSequence + 11},
        {"more rows than the block holds", kGoldenCollation + 12, 200, 0},
        {"byte entry row out of range", kEntries + 4, 2, 0},
        {"sequence rows past the last row", kSequence + 10, 1, 0},
        {"sequence without rows", kSequence + 8, 0, 0},
        {"sequence with an empty text", kSequence + 2, 0, 0},
    };
    for (const BadCase &c : cases) {
        // A fresh copy for each case, so that damage does not add up.
        Bytes file = GoldenFile();
        if (c.value >= 0) file[c.offset] = static_cast<uint8_t>(c.value);
        if (c.keep != 0) file.resize(c.keep);
        EXPECT_EQ(ParseBoth(file), KT_ERR_LOCALE_FILE_BAD) << c.what;
    }
    // The undamaged file must pass; otherwise the cases above could fail for a reason that has
    // nothing to do with their change.
    EXPECT_EQ(ParseBoth(GoldenFile()), KT_OK);
}

TEST_F(LocaleTest, EveryTruncationGivesAStatus) {
    const Bytes golden = GoldenFile();
    // The full length is left out because it reads correctly. Below 95 bytes the tables are
    // incomplete; from 95 on they are whole and the collation is what is missing or cut.
    for (size_t n = 0; n < golden.size(); ++n) {
        const Bytes cut(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(ParseBoth(cut), KT_ERR_LOCALE_FILE_BAD) << n << " bytes";
    }
}

TEST_F(LocaleTest, FuzzSeedsReadWithoutFault) {
    const std::filesystem::path seeds =
        std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "locale_file";
    ASSERT_TRUE(std::filesystem::is_directory(seeds)) << seeds;
    int sound = 0;
    for (const auto &entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const StatusCode status = ParseBoth(file);
        // Seeds may be good or bad, but no other status is allowed.
        EXPECT_TRUE(status == KT_OK || status == KT_ERR_LOCALE_FILE_BAD) << entry.path() << " " << status;
        sound += status == KT_OK;
    }
    // At least two seeds must read successfully, so that the corpus does not only exercise the
    // early refusals.
    EXPECT_GE(sound, 2);
}

TEST_F(LocaleTest, LoadingReportsMissingAndCorruptFiles) {
    char buffer[32];
    // A failed loading is not remembered: the calls below find the files written later without a
    // restart in between.
    EXPECT_EQ(_LanguageName("fr", buffer, sizeof buffer), KT_ERR_LOCALE_FILE_OPEN) << "no file yet";

    Bytes bad = GoldenFile();
    bad[0] = 'X';
    dir_.WriteFile("ktlcl.dat", std::string(bad.begin(), bad.end()));
    EXPECT_EQ(_LanguageName("fr", buffer, sizeof buffer), KT_ERR_LOCALE_FILE_BAD);

    // A collation that cannot be read leaves the tables usable and the
    // Locale comparing plainly.
    kt::test::LocaleFileSpec spec = GoldenSpec();
    spec.locales[0].collation = -1;
    // The offset is set by hand to 2147483632, far beyond the end of the file, while the tables
    // themselves stay well formed.
    spec.locales[0].collationOffset = 0x7FFFFFF0;
    WriteFile(spec);
    Locale *locale = NewLocale("C");
    EXPECT_EQ(_LocaleSetLang(locale, KT_LOCALE_COLLATION, "fr"), KT_ERR_LOCALE_FILE_BAD);
    EXPECT_EQ(CollationCode(locale), "C");
    // 'B' is 66 and 'a' is 97, so the upper-case letter comes first.
    EXPECT_LT(KTLocaleStringCompare(locale, 0, "B", "a", KT_STR_WHOLE), 0) << "plain byte order";
    // The only locale in the file has language "fr", so its country name proves that the tables
    // outlived the failed collation.
    ASSERT_EQ(_CountryName("fr", buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "Canada");
}

}  // namespace
