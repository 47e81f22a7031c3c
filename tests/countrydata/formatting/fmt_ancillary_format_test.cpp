// The ancillary formatters of the plugin rows, the round trip through the
// parsers, the level an address's ancillary element prints, and the
// AncillaryDataConversion through KTCDF_DecodeAncillaryData.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "kt_countrydata.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"

namespace fmt_ancillary_format_test {

using kt::cdf::kAncillaryNoOffset;
using kt::test::IniText;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Checks the ancillary formatters at two levels: directly through the plugin row of a country, and
// through a loaded CountryData with the parser and KTCDF_DecodeAncillaryData. The direct calls go
// through this helper, which puts a guard byte behind the buffer and reports a zero-sized buffer
// as "<untouched>", since that one holds no terminator to read up to. The handle tests parse a
// text into bytes and format it back, then build addresses to see which level's bytes are printed.
std::string Format(const char *country, const std::vector<uint8_t> &bytes, uint64_t offset, size_t size,
                   uint32_t item) {
    std::vector<char> text(size + 1, 'x');  // one guard byte behind the buffer
    kt::cdf::FindAncillaryPlugin(country)->pfnFormatter(text.data(), bytes.data(), bytes.size(), offset, size, 0, item);
    EXPECT_EQ(text[size], 'x') << "written past the buffer";
    return size != 0 ? std::string(text.data()) : std::string("<untouched>");
}

// Arguments of one formatter call and the text it must leave. An empty expected text stands for a
// refused record, offset, item or buffer size.
struct FormatCase {
    const char *country;  // none: the default row
    std::vector<uint8_t> bytes;
    uint64_t offset;
    size_t size;
    uint32_t item;
    const char *expected;
};

// Offsets count records, not bytes, and without an offset the data must be exactly one record. GBR
// has one byte per record and 26 letters to a digit: 27 is one past 1Z, so it prints 2A, and zero
// prints nothing. AUS has five bytes, a letter and then a number with its high byte first; item 0
// prints the number and item 1 the letter. AUS asks for 11 characters of room even where the
// number is shorter.
TEST(FmtAncillaryFormat, RowsWriteTheirRecords) {
    const std::vector<uint8_t> aus = {0x41, 0x00, 0xBC, 0x61, 0x4E};
    const std::vector<uint8_t> twoAus = {0x42, 0x00, 0x00, 0x00, 0x07, 0x41, 0x00, 0xBC, 0x61, 0x4E};
    const FormatCase cases[] = {
        {"GBR", {1}, kAncillaryNoOffset, 8, 0, "1A"},
        {"GBR", {26}, kAncillaryNoOffset, 8, 0, "1Z"},
        {"GBR", {27}, kAncillaryNoOffset, 8, 0, "2A"},
        {"GBR", {0}, kAncillaryNoOffset, 8, 0, ""},
        {"GBR", {1, 27}, 1, 8, 0, "2A"},
        {"GBR", {1, 27}, 2, 8, 0, ""},              // beyond the data
        {"GBR", {1, 27}, kAncillaryNoOffset, 8, 0, ""},  // not one record
        {"GBR", {27}, kAncillaryNoOffset, 2, 0, ""},  // no room
        {"AUS", aus, kAncillaryNoOffset, 16, 0, "12345678"},
        {"AUS", aus, kAncillaryNoOffset, 16, 1, "A"},
        {"AUS", aus, kAncillaryNoOffset, 16, 2, ""},
        {"AUS", aus, kAncillaryNoOffset, 10, 0, ""},  // below 11 characters
        {"AUS", twoAus, 1, 16, 0, "12345678"},        // bytes 6 to 10
        {"AUS", twoAus, 0, 16, 0, "7"},
        {"AUS", twoAus, 2, 16, 0, ""},
        {"AUS", twoAus, 0xffffffff0ull, 16, 0, ""},
        {nullptr, {0x01, 0x00}, kAncillaryNoOffset, 8, 0, "256"},
        {nullptr, {0x01, 0x00}, kAncillaryNoOffset, 2, 0, ""},
        // The whole printed number must fit, not only three characters.
        {nullptr, {0x01, 0x00, 0x00}, kAncillaryNoOffset, 5, 0, ""},
        {nullptr, {0x01, 0x00, 0x00}, kAncillaryNoOffset, 6, 0, "65536"},
    };
    for (const FormatCase &c : cases) {
        EXPECT_EQ(Format(c.country, c.bytes, c.offset, c.size, c.item), c.expected)
            << (c.country ? c.country : "default") << " offset " << c.offset << " size " << c.size;
    }
    // With size 0 the guard byte is the whole buffer, so a lone terminator would already be caught
    // as a write past the end.
    EXPECT_EQ(Format("GBR", {27}, kAncillaryNoOffset, 0, 0), "<untouched>");
}

// The extra keys are appended to the same section after the place names, so they must be whole
// lines ending in a newline.
std::string AncillaryCountry(const char *code, const std::string &keys = "") {
    return std::string("[") + code +
           "]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 L11\nAddressLineCount=1\n"
           "PremiseLevels=1,1\n+Number\nPlaceLevels=1,1\n+Town\n" +
           keys;
}

class FmtAncillaryHandle : public kt::test::CountryDataTest {};

TEST_F(FmtAncillaryHandle, ParsedBytesFormatBack) {
    IniText gbrText(AncillaryCountry("GBR"));
    CountryData *gbr = CreateLoaded(gbrText, "GBR");
    ASSERT_NE(gbr, nullptr);
    uint8_t byte = 0;
    // Goes in as the text length and comes back as the byte count. It has to become 1, because the
    // format call below gives no offset and then accepts just one record.
    uint64_t length = 2;
    kt::cdf::ParseAncillaryText(gbr, "2A", &byte, 1, &length);
    EXPECT_EQ(byte, 27);
    char text[16];
    kt::cdf::FormatAncillaryText(gbr, text, &byte, length, kAncillaryNoOffset, sizeof text, 0, 0);
    EXPECT_STREQ(text, "2A");

    IniText ausText(AncillaryCountry("AUS"));
    CountryData *aus = CreateLoaded(ausText, "AUS");
    ASSERT_NE(aus, nullptr);
    // The literal is split because "\x01A" would be read as a single hex escape. The \x01
    // separates item 0 from item 1, which makes 8 + 1 + 1 = 10 characters.
    const char input[] = "12345678\x01" "A";
    uint8_t bytes[10];
    // The output starts out holding the input text, which differs from the expected record in all
    // five bytes, so a byte the parser left alone would show.
    std::memcpy(bytes, input, 10);
    length = 10;
    kt::cdf::ParseAncillaryText(aus, input, bytes, sizeof bytes, &length);
    ASSERT_EQ(length, 5u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0x41, 0x00, 0xBC, 0x61, 0x4E}));
    kt::cdf::FormatAncillaryText(aus, text, bytes, length, kAncillaryNoOffset, sizeof text, 0, 0);
    EXPECT_STREQ(text, "12345678");
    kt::cdf::FormatAncillaryText(aus, text, bytes, length, kAncillaryNoOffset, sizeof text, 0, 1);
    EXPECT_STREQ(text, "A");
}

TEST_F(FmtAncillaryHandle, AddressPrintsItsLastQualifyingLevel) {
    IniText gbrText(AncillaryCountry("GBR", "AncillaryDataConversion=2A,XX\n"));
    CountryData *gbr = CreateLoaded(gbrText, "GBR");
    ASSERT_NE(gbr, nullptr);
    LLDBuilder b;
    // Bytes on a level without tags, range or the null object do not count.
    b.Object(KT_OBJ_STREET).Level(0, 900).Ancillary("\x05");
    b.Object(KT_OBJ_PREMISE).Level(0, 100).Tag(0, "1").Ancillary("\x01");
    // The premise would print 1A, but this later level also counts, so its byte 2 gives 1B.
    b.Object(KT_OBJ_NULL).Level(0, 300).Ancillary("\x02");
    LLDPtr address = b.Build();
    char text[16] = "junk";
    EXPECT_EQ(KTCDF_DecodeAncillaryData(gbr, address.get(), text, sizeof text, 0, 0), KT_OK);
    EXPECT_STREQ(text, "1B");

    // A range level that matched a member prints that member's record.
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 700);
    range.Ancillary(std::string("\x01\x1b\x03", 3));
    // Numbers start at 1 with step 1, so "2" is the second member and takes the second byte, 0x1b
    // or 27. That prints as 2A, which the country's AncillaryDataConversion turns into XX.
    range.Range(0, 3).Item().Numeric(1).Step(1).Match("2");
    LLDPtr ranged = b.Build();
    // The conversion replaces an equal text.
    EXPECT_EQ(KTCDF_DecodeAncillaryData(gbr, ranged.get(), text, sizeof text, 0, 0), KT_OK);
    EXPECT_STREQ(text, "XX");

    // Nothing was added since the last Build, so this address is empty; the range built before
    // must not carry over. The buffer still holds "XX" and has to be cleared by the call.
    LLDPtr none = b.Build();
    EXPECT_EQ(KTCDF_DecodeAncillaryData(gbr, none.get(), text, sizeof text, 0, 0), KT_OK);
    EXPECT_STREQ(text, "");
}

}  // namespace fmt_ancillary_format_test
