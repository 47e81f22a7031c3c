// Its file-local names clash with other writers': compiled on its own.
// kt-test: own-unit
// Writer of locale data files and the sample collations (layout in
// locale_writer.h).
#include "support/writers/locale_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "kernel/strings/kt_bytes.h"

namespace kt::test {
namespace {

// Turns descriptions of languages, countries, locales and collations into the byte image of a
// locale data file, and supplies sample descriptions. WriteLocaleFile emits a header, three tables
// of fixed-size entries and then the collation blocks. Each locale entry carries the offset of its
// block, which CollationOffset works out from sizes before any block is written, so the size
// constants and CollationBlockSize must change together with the code that writes the bytes.
// Counts and indexes are narrowed to 16 bits without a check.
constexpr uint8_t kMagic[9] = {'L', 'o', 'c', 'a', 'l', 'e', '\r', '\n', '\0'};
// 9 bytes of magic, 5 of filler, three 16-bit counts and 4 more of filler: 9 + 5 + 6 + 4 = 24.
constexpr size_t kHeaderSize = 24;
// Codes of 2 and 3 bytes, 3 filler bytes and a name of 20.
constexpr size_t kLanguageSize = 28;
constexpr size_t kCountrySize = 5;
// Two 16-bit indexes, a 32-bit collation offset and a country name of 30 bytes.
constexpr size_t kLocaleSize = 38;

// Writes text into a field of n bytes: cut, or padded with NULs.
void PutField(ByteWriter &out, const std::string &text, size_t n) {
    // A text that fills the field exactly gets no terminating NUL, as with a three-letter code in
    // a field of 3.
    for (size_t i = 0; i < n; ++i) out.PutU8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Must equal the length WriteCollationBlock produces: 20 header bytes, two bytes per level of each
// row, three 16-bit values for each of 256 bytes, and 12 bytes per sequence. For
// ByteOrderCollation(1) that is 20 + 512 + 1536 = 2068.
size_t CollationBlockSize(const CollationSpec &c) {
    return 20 + 2 * size_t{c.levels} * c.rows.size() + 256 * 6 + 12 * c.sequences.size();
}

}  // namespace

// Rows are only ever appended, even when the weights equal an earlier row, so indexes already
// handed out stay valid. A row may be shorter or longer than the level count; WriteCollationBlock
// pads or cuts it.
uint16_t CollationSpec::AddRow(std::vector<uint16_t> weights) {
    rows.push_back(std::move(weights));
    return static_cast<uint16_t>(rows.size() - 1);
}

// Setting a byte again points it at a new row; the earlier row stays in the table and still counts
// towards the block size.
void CollationSpec::SetByte(uint8_t byte, uint16_t identity, uint16_t ignoreMask, std::vector<uint16_t> weights) {
    bytes[byte] = CollationByteSpec{identity, ignoreMask, AddRow(std::move(weights))};
}

void CollationSpec::AddSequence(const std::string &text, uint16_t identity, uint16_t ignoreMask,
                                const std::vector<std::vector<uint16_t>> &sequenceRows) {
    // Taken before the rows are added, because a sequence refers to its rows as a first index and
    // a count and so needs them next to each other.
    const auto first = static_cast<uint16_t>(rows.size());
    for (const auto &weights : sequenceRows) AddRow(weights);
    sequences.push_back({identity, text, ignoreMask, static_cast<uint16_t>(sequenceRows.size()), first});
}

std::vector<uint8_t> WriteCollationBlock(const CollationSpec &c) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.PutBytes(kMagic, sizeof kMagic);
    out.PutU8(0);
    out.PutU16(c.levels);
    out.PutU16(static_cast<uint16_t>(c.rows.size()));
    out.PutU16(c.backwardMask);
    out.PutU16(c.countedMask);
    out.PutU16(static_cast<uint16_t>(c.sequences.size()));
    for (const auto &row : c.rows) {
        // Each row is written with exactly c.levels weights, since CollationBlockSize counts on
        // that width. Missing levels become 0.
        for (size_t level = 0; level < c.levels; ++level) out.PutU16(level < row.size() ? row[level] : 0);
    }
    for (const CollationByteSpec &entry : c.bytes) {
        out.PutU16(entry.identity);
        out.PutU16(entry.ignoreMask);
        out.PutU16(entry.row);
    }
    for (const CollationSequenceSpec &s : c.sequences) {
        out.PutU16(s.identity);
        PutField(out, s.text, 4);
        out.PutU16(s.ignoreMask);
        out.PutU16(s.rowCount);
        out.PutU16(s.firstRow);
    }
    return bytes;
}

// For SampleLocaleFile the tables end at 24 + 4 * 28 + 7 * 5 + 7 * 38 = 437, where block 0 starts;
// that block has 3140 bytes, so block 1 starts at 3577. An index past the last collation gives the
// end of the file.
uint32_t CollationOffset(const LocaleFileSpec &file, size_t index) {
    size_t offset = kHeaderSize + kLanguageSize * file.languages.size() + kCountrySize * file.countries.size() +
                    kLocaleSize * file.locales.size();
    for (size_t i = 0; i < index && i < file.collations.size(); ++i) offset += CollationBlockSize(file.collations[i]);
    return static_cast<uint32_t>(offset);
}

std::vector<uint8_t> WriteLocaleFile(const LocaleFileSpec &file) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.PutBytes(kMagic, sizeof kMagic);
    PutField(out, "", 5);
    out.PutU16(static_cast<uint16_t>(file.languages.size()));
    out.PutU16(static_cast<uint16_t>(file.countries.size()));
    out.PutU16(static_cast<uint16_t>(file.locales.size()));
    PutField(out, "", 4);
    for (const LocaleLanguageSpec &language : file.languages) {
        PutField(out, language.code2, 2);
        PutField(out, language.code3, 3);
        PutField(out, "", 3);
        PutField(out, language.name, 20);
    }
    for (const LocaleCountrySpec &country : file.countries) {
        PutField(out, country.code2, 2);
        PutField(out, country.code3, 3);
    }
    for (const LocaleSpec &locale : file.locales) {
        out.PutU16(locale.language);
        out.PutU16(locale.country);
        // A negative collation index writes collationOffset unchanged, which lets a test store an
        // offset that belongs to no block.
        out.PutU32(locale.collation < 0 ? locale.collationOffset
                                        : CollationOffset(file, static_cast<size_t>(locale.collation)));
        PutField(out, locale.countryName, 30);
    }
    // The blocks must follow in index order without gaps, as CollationOffset adds up their sizes
    // in that way.
    for (const CollationSpec &collation : file.collations) {
        const std::vector<uint8_t> block = WriteCollationBlock(collation);
        out.PutBytes(block.data(), block.size());
    }
    return bytes;
}

// The path is returned even if the file could not be opened or fully written.
std::string WriteLocaleFileTo(const std::string &dir, const LocaleFileSpec &file) {
    const std::string path = dir + "/ktlcl.dat";
    const std::vector<uint8_t> bytes = WriteLocaleFile(file);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        // write may accept fewer bytes than asked, so the loop goes on from where the last call
        // stopped.
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;  // the test that reads the file reports it
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    return path;
}

CollationSpec FrenchStyleCollation() {
    // Both enums start at 1, so no accent or case weight equals the 0 that stands in for a missing
    // level.
    enum Accent : uint16_t { kNone = 1, kAcute, kGrave, kCircumflex, kDiaeresis, kCedilla, kLigature };
    enum Case : uint16_t { kLower = 1, kUpper };
    constexpr uint16_t kAll = 0x7;
    auto letter = [](char base) { return static_cast<uint16_t>(100 + (base - 'a')); };

    std::array<std::vector<uint16_t>, 256> weights;
    std::array<uint16_t, 256> ignore{};
    // Every byte first gets a fallback weight from 1000 to 1255; the assignments below overwrite
    // some of them and so must come later. First-level weights end up as space 10, digits 20 to
    // 29, letters 100 to 125, then everything else.
    for (int b = 0; b < 256; ++b) weights[b] = {static_cast<uint16_t>(1000 + b), kNone, kLower};
    weights[' '] = {10, kNone, kLower};
    for (char d = '0'; d <= '9'; ++d) weights[static_cast<uint8_t>(d)] = {static_cast<uint16_t>(20 + d - '0'), kNone, kLower};
    for (char c = 'a'; c <= 'z'; ++c) {
        weights[static_cast<uint8_t>(c)] = {letter(c), kNone, kLower};
        weights[static_cast<uint8_t>(c - 'a' + 'A')] = {letter(c), kNone, kUpper};
    }
    struct Accented {
        uint8_t lower, upper;
        char base;
        uint16_t accent;
    };
    // Both cases are listed because they are not always 0x20 apart: 0xFF pairs with 0x9F.
    const Accented accented[] = {
        {0xE0, 0xC0, 'a', kGrave},     {0xE2, 0xC2, 'a', kCircumflex}, {0xE4, 0xC4, 'a', kDiaeresis},
        {0xE7, 0xC7, 'c', kCedilla},   {0xE8, 0xC8, 'e', kGrave},      {0xE9, 0xC9, 'e', kAcute},
        {0xEA, 0xCA, 'e', kCircumflex}, {0xEB, 0xCB, 'e', kDiaeresis}, {0xEE, 0xCE, 'i', kCircumflex},
        {0xEF, 0xCF, 'i', kDiaeresis}, {0xF4, 0xD4, 'o', kCircumflex}, {0xF6, 0xD6, 'o', kDiaeresis},
        {0xF9, 0xD9, 'u', kGrave},     {0xFB, 0xDB, 'u', kCircumflex}, {0xFC, 0xDC, 'u', kDiaeresis},
        {0xFF, 0x9F, 'y', kDiaeresis},
    };
    for (const Accented &a : accented) {
        // Byte 0xE9 becomes {104, 2, 1} and plain 'e' is {104, 1, 1}: the same base weight,
        // different only at the second level.
        weights[a.lower] = {letter(a.base), a.accent, kLower};
        weights[a.upper] = {letter(a.base), a.accent, kUpper};
    }
    // Hyphen and apostrophe keep their fallback rows (1045 and 1039); only their ignore mask sets
    // them apart.
    ignore['-'] = kAll;
    ignore['\''] = kAll;

    CollationSpec c;
    c.levels = 3;
    c.backwardMask = 0x2;
    c.countedMask = 0x4;
    // Adding the bytes in ascending order makes row number, identity and byte value the same, and
    // leaves row 256 as the first one free for sequences.
    for (int b = 0; b < 256; ++b) c.SetByte(static_cast<uint8_t>(b), static_cast<uint16_t>(b), ignore[b], weights[b]);
    // One byte maps to two rows, 'o' and then 'e' with the ligature accent. This sequence takes
    // rows 256 and 257, the next one 258 and 259; identities 0x100 and 0x101 lie just above those
    // of the single bytes.
    c.AddSequence("\x9C", 0x100, 0, {{letter('o'), kNone, kLower}, {letter('e'), kLigature, kLower}});
    c.AddSequence("\x8C", 0x101, 0, {{letter('o'), kNone, kUpper}, {letter('e'), kLigature, kUpper}});
    return c;
}

// Each level repeats the weight 4 * b, so byte 65 weighs 260 and byte 255 weighs 1020. The weights
// rise strictly with the byte value, which makes any level give plain byte order.
CollationSpec ByteOrderCollation(uint16_t levels) {
    CollationSpec c;
    c.levels = levels;
    for (int b = 0; b < 256; ++b) {
        c.SetByte(static_cast<uint8_t>(b), static_cast<uint16_t>(b), 0,
                  std::vector<uint16_t>(levels, static_cast<uint16_t>(4 * b)));
    }
    return c;
}

LocaleFileSpec SampleLocaleFile() {
    LocaleFileSpec file;
    file.languages = {{"en", "eng", "English"}, {"fr", "fra", "French"}, {"da", "dan", "Danish"}, {"de", "deu", "German"}};
    file.countries = {{"GB", "GBR"}, {"US", "USA"}, {"FR", "FRA"}, {"CA", "CAN"},
                      {"DK", "DNK"}, {"GL", "GRL"}, {"DE", "DEU"}};
    // The numbers are positions in the lists above and below: Canada is language 1 (French),
    // country 3 (CA) and collation 0. Inserting an entry anywhere but at the end of a list shifts
    // these references.
    file.locales = {
        {0, 0, "United Kingdom", 1}, {0, 1, "United States", 1}, {1, 2, "France", 0}, {1, 3, "Canada", 0},
        {2, 4, "Denmark", 1},        {2, 5, "Greenland", 1},     {3, 6, "Germany", 1},
    };
    file.collations = {FrenchStyleCollation(), ByteOrderCollation(1)};
    return file;
}

}  // namespace kt::test
