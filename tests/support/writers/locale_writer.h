// Writer of locale data files ("ktlcl.dat") for tests and benchmarks: the
// header, the language, country and locale tables and the collation blocks,
// built from plain descriptions. Also ready-made collations: a French-style
// table with a backward accent level, and a byte-order table to extend.
//
// File layout (little-endian):
//   header, 24 bytes: "Locale\r\n" NUL (9), reserved 0 (5), u16 languages,
//     u16 countries, u16 locales, reserved 0 (4)
//   languages, 28 bytes each: code2 (2), code3 (3), reserved 0 (3),
//     name (20, NUL-padded)
//   countries, 5 bytes each: code2 (2), code3 (3)
//   locales, 38 bytes each: u16 language index, u16 country index,
//     u32 collation block offset, country name (30, NUL-padded)
//   collation blocks, in the order of LocaleFileSpec::collations
// Collation block:
//   header, 20 bytes: "Locale\r\n" NUL (9), reserved 0 (1), u16 levels L,
//     u16 rows R, u16 backward mask, u16 counted mask, u16 sequences S
//   R rows of L u16 weights
//   256 byte entries: u16 identity, u16 ignore mask, u16 row index
//   S sequences: u16 identity, text (4, NUL-padded), u16 ignore mask,
//     u16 row count, u16 first row index
// Texts are written as given, cut to their fields; nothing is validated, so
// that tests can write corrupt files as easily as sound ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {

struct LocaleLanguageSpec {
    std::string code2;
    std::string code3;
    std::string name;
};

struct LocaleCountrySpec {
    std::string code2;
    std::string code3;
};

struct CollationByteSpec {
    uint16_t identity = 0;
    uint16_t ignoreMask = 0;
    uint16_t row = 0;
};

struct CollationSequenceSpec {
    uint16_t identity = 0;
    std::string text;
    uint16_t ignoreMask = 0;
    uint16_t rowCount = 0;
    uint16_t firstRow = 0;
};

struct CollationSpec {
    uint16_t levels = 0;
    uint16_t backwardMask = 0;
    uint16_t countedMask = 0;
    std::vector<std::vector<uint16_t>> rows;  // each written as `levels` weights (missing ones 0)
    std::array<CollationByteSpec, 256> bytes{};
    std::vector<CollationSequenceSpec> sequences;

    // Appends a row of weights; gives its index.
    uint16_t AddRow(std::vector<uint16_t> weights);
    // Gives a byte a row of its own with these weights.
    void SetByte(uint8_t byte, uint16_t identity, uint16_t ignoreMask, std::vector<uint16_t> weights);
    // Appends a sequence with rows of its own, one per weights list.
    void AddSequence(const std::string &text, uint16_t identity, uint16_t ignoreMask,
                     const std::vector<std::vector<uint16_t>> &rows);
};

struct LocaleSpec {
    uint16_t language = 0;
    uint16_t country = 0;
    std::string countryName;
    int collation = 0;             // index into LocaleFileSpec::collations; -1: offset below
    uint32_t collationOffset = 0;  // written as is when collation is -1
};

struct LocaleFileSpec {
    std::vector<LocaleLanguageSpec> languages;
    std::vector<LocaleCountrySpec> countries;
    std::vector<LocaleSpec> locales;
    std::vector<CollationSpec> collations;
};

std::vector<uint8_t> WriteCollationBlock(const CollationSpec &collation);
std::vector<uint8_t> WriteLocaleFile(const LocaleFileSpec &file);
// Writes the file as "ktlcl.dat" in dir; gives its full name.
std::string WriteLocaleFileTo(const std::string &dir, const LocaleFileSpec &file);

// Offset of collation block `index` in the file that WriteLocaleFile makes.
uint32_t CollationOffset(const LocaleFileSpec &file, size_t index);

// Three levels: 0 base letters, 1 accents (read backward), 2 case (counted:
// ignored elements before an element decide). Windows-1252 letters with
// their French accents, digits and space; '-' and '\'' are ignored at every
// level; "\x9C" (oe ligature) and "\x8C" expand to o + e with a ligature
// mark at level 1. Every other byte orders by its code after the letters.
// Byte b uses row b; identities are the byte codes (sequences from 0x100).
CollationSpec FrenchStyleCollation();
// `levels` levels; byte b has identity b and a row of its own whose weights
// are all 4 * b, leaving room for sequences between two bytes.
CollationSpec ByteOrderCollation(uint16_t levels);

// Languages en, fr, da, de; locales en-GB, en-US, fr-FR, fr-CA, da-DK,
// da-GL, de-DE. French locales use FrenchStyleCollation (collation 0), the
// others ByteOrderCollation(1) (collation 1).
LocaleFileSpec SampleLocaleFile();

}  // namespace kt::test
