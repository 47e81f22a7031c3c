// Request bodies parsed into their fields (texts with widths, fields that
// run past the body, the limits of 1402 and 1408), the key filter of 1406
// and the reply buffer's growth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "house_glue_test_support.h"
#include "support/kernel_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house::glue;

// Each test writes a body field by field, passes its bytes to a reader or a Parse function, and
// compares the returned status with the fields left behind. Several tests parse into the same
// fields object more than once, so they also show that old contents do not survive a later call.
// The filter and the reply writer are driven directly, without a request. The pointer from Bytes
// belongs to the string passed in, so that string must outlive the parsing.
const uint8_t *Bytes(const std::string &body) { return reinterpret_cast<const uint8_t *>(body.data()); }

TEST(HouseGlueReader, TextsKeepTheirWidthAndSkipTheWholeText) {
    const std::string body = T("abcdef") + U16(0x1234) + U32(0x89abcdef) + T("");
    GlueRequestReader reader(Bytes(body), body.size());
    // Room for three characters and the NUL. The reader must still step over all seven bytes of
    // "abcdef", or the U16 after it would be read from leftover letters.
    char cut[4];
    EXPECT_EQ(reader.Text(cut, sizeof cut), KT_OK);
    EXPECT_STREQ(cut, "abc");
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(reader.U16(&u16), KT_OK);
    EXPECT_EQ(u16, 0x1234u);
    EXPECT_EQ(reader.U32(&u32), KT_OK);
    EXPECT_EQ(u32, 0x89abcdefu);
    // Starts non-empty so that the check below proves the call replaced it.
    std::string_view empty = "x";
    EXPECT_EQ(reader.Text(&empty), KT_OK);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(reader.AtEnd());
    // Nothing is left: every field runs out.
    EXPECT_EQ(reader.Text(cut, sizeof cut), KT_ERR_COMMS_BAD_VALUE);
    // The buffer held "abc" from the first read, so a failed read empties it instead of leaving
    // stale text.
    EXPECT_STREQ(cut, "");
    EXPECT_EQ(reader.U16(&u16), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(reader.U32(&u32), KT_ERR_COMMS_BAD_VALUE);
}

TEST(HouseGlueReader, FieldsThatRunPastTheBodyAreMalformed) {
    const std::string body = "abc";  // no NUL
    GlueRequestReader text(Bytes(body), body.size());
    char buffer[8];
    EXPECT_EQ(text.Text(buffer, sizeof buffer), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(text.Position(), 0u);
    GlueRequestReader shortU32(Bytes(body), body.size());
    // Not zero, so the check after the failed read shows that failure stores 0.
    uint32_t value = 7;
    EXPECT_EQ(shortU32.U32(&value), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(shortU32.Position(), 0u);
    // The failed field leaves the reader where it was: a field that fits is
    // still read ('a' then 'b', little-endian).
    uint16_t first = 0;
    EXPECT_EQ(shortU32.U16(&first), KT_OK);
    EXPECT_EQ(first, 0x6261u);
    EXPECT_EQ(shortU32.Position(), 2u);
    // A null body counts as empty whatever length comes with it.
    GlueRequestReader none(nullptr, 10);
    EXPECT_TRUE(none.AtEnd());
}

// The parsed fields keep their lists on the kernel allocator: the library runs.
class HouseGlueParse : public KernelTest {};

TEST_F(HouseGlueParse, WidthsCutTextsButTheFollowingFieldsStayInPlace) {
    const std::string longSection(100, 's');
    ReadIniFields fields;
    // The section (100 characters) and the prefix (50) both exceed their fields, which keep 79 and
    // 39. The key and the options come after them, so they are right only if the whole texts were
    // skipped.
    const std::string body = T("file") + T(longSection) + T(std::string(50, 'p')) + T("key") + U32(0x10);
    ASSERT_EQ(ParseReadIni(Bytes(body), body.size(), &fields), KT_OK);
    EXPECT_EQ(std::string(fields.sSection), longSection.substr(0, 79));
    EXPECT_EQ(std::string(fields.sKeyPrefix), std::string(39, 'p'));
    EXPECT_STREQ(fields.sKey, "key");
    EXPECT_EQ(fields.dwOptions, 0x10u);

    // A write takes every text whole or refuses it.
    WriteIniFields write;
    // 255 characters is the longest value accepted; the first body below has one more and is
    // refused.
    const std::string values = T("f") + T("s") + T("") + T("k") + U32(0) + U16(2) + T(std::string(255, 'v')) + T("w");
    ASSERT_EQ(ParseWriteIni(Bytes(values), values.size(), &write), KT_OK);
    ASSERT_EQ(write.values.size(), 2u);
    EXPECT_EQ(write.values[0], std::string(255, 'v'));
    EXPECT_EQ(write.values[1], "w");
    // Each body has a single text that is too long: the value, the section, the prefix, then the
    // file. Section and prefix are refused here, where ParseReadIni would cut them.
    const std::string tooLong[] = {
        T("f") + T("s") + T("") + T("k") + U32(0) + U16(2) + T(std::string(256, 'v')) + T("w"),
        T("f") + T(longSection) + T("") + T("k") + U32(0) + U16(1) + T("w"),
        T("f") + T("s") + T(std::string(40, 'p')) + T("k") + U32(0) + U16(1) + T("w"),
        T(std::string(256, 'f')) + T("s") + T("") + T("k") + U32(0) + U16(1) + T("w"),
    };
    for (const std::string &body : tooLong) {
        EXPECT_EQ(ParseWriteIni(Bytes(body), body.size(), &write), KT_ERR_COMMS_BAD_VALUE);
    }
    // A count that the body cannot hold.
    const std::string tooMany = T("f") + T("s") + T("") + T("k") + U32(0) + U16(0xffff) + T("w");
    EXPECT_EQ(ParseWriteIni(Bytes(tooMany), tooMany.size(), &write), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(HouseGlueParse, FixedAndBoundedBodies) {
    // Shared by all rows: the malformed last row must also clear the "G" and 1 left by the row
    // before it.
    DataSetInfoFields info;
    // The id takes exactly four bytes and keeps at most three characters, so "GBRX" gives "GBR".
    // In "G\0XY" the id ends at the NUL, yet the options still start at byte 4, and the trailing
    // "tail" is ignored. The last row has seven bytes, one short of the eight needed.
    const struct {
        std::string body;
        StatusCode status;
        const char *id;
        uint32_t options;
    } infos[] = {
        {std::string("GBR\0", 4) + U32(6), KT_OK, "GBR", 6},
        {std::string("GBRX", 4) + U32(6), KT_OK, "GBR", 6},
        {std::string("G\0XY", 4) + U32(1) + "tail", KT_OK, "G", 1},
        {std::string("GBR\0", 4) + "\x01\x02\x03", KT_ERR_COMMS_BAD_VALUE, "", 0},
    };
    for (const auto &c : infos) {
        EXPECT_EQ(ParseDataSetInfo(Bytes(c.body), c.body.size(), &info), c.status);
        EXPECT_STREQ(info.sDataId, c.id);
        EXPECT_EQ(info.dwOptions, c.options);
    }

    CountryListFields countries;
    // Seven characters and the NUL make 8 bytes, the longest body accepted.
    EXPECT_EQ(ParseCountryList(Bytes(T("1234567")), 8, &countries), KT_OK);
    EXPECT_STREQ(countries.sText, "1234567");
    // An empty body is valid and clears the text of the previous call.
    EXPECT_EQ(ParseCountryList(nullptr, 0, &countries), KT_OK);
    EXPECT_STREQ(countries.sText, "");
    const std::string nine = T("12345678");
    EXPECT_EQ(ParseCountryList(Bytes(nine), nine.size(), &countries), KT_ERR_COMMS_BAD_VALUE);

    // One byte over the limit, so the same string serves both sides of it: size() - 1 is accepted,
    // size() is not.
    const std::string release(kReleaseIniEnvBodyMax + 1, 'Z');
    EXPECT_EQ(ParseReleaseIniEnv(Bytes(release), release.size() - 1), KT_OK);
    EXPECT_EQ(ParseReleaseIniEnv(Bytes(release), release.size()), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(HouseGlueParse, ReadIniEnvKeysAndDataSetName) {
    ReadIniEnvFields fields;
    // Options 0x10010 contain bit 0x10, so a name follows the two keys. Its 70 characters are cut
    // to 63.
    const std::string body = U32(0x10010) + U16(2) + U32(7) + U32(0xffffffff) + T(std::string(70, 'n'));
    ASSERT_EQ(ParseReadIniEnv(Bytes(body), body.size(), &fields), KT_OK);
    EXPECT_EQ(fields.dwOptions, 0x10010u);
    EXPECT_EQ(fields.keys, (std::vector<uint32_t>{7, 0xffffffff}));
    EXPECT_EQ(std::string(fields.sDataSet), std::string(63, 'n'));
    // Without option 0x10 the name is not read.
    const std::string plain = U32(0) + U16(0);
    ASSERT_EQ(ParseReadIniEnv(Bytes(plain), plain.size(), &fields), KT_OK);
    EXPECT_TRUE(fields.keys.empty());
    EXPECT_STREQ(fields.sDataSet, "");
}

TEST_F(HouseGlueParse, WriteIniEnvEndsAtEqualsOrTheBodysEnd) {
    WriteIniEnvFields fields;
    // Names and texts alternate. The name starting with '=' ends the list, so the unterminated
    // "not read" behind it does no harm.
    const std::string ended = T("A") + T("a=1\n") + T("=rest") + "not read";
    ASSERT_EQ(ParseWriteIniEnv(Bytes(ended), ended.size(), &fields), KT_OK);
    ASSERT_EQ(fields.sections.size(), 1u);
    EXPECT_STREQ(fields.sections[0].sName, "A");
    EXPECT_EQ(fields.sections[0].text, "a=1\n");
    // The body may also end after a complete pair, and an empty text still makes a section. A
    // count of 2 shows that the section parsed before was dropped.
    const std::string open = T("A") + T("") + T("B") + T("b=2");
    ASSERT_EQ(ParseWriteIniEnv(Bytes(open), open.size(), &fields), KT_OK);
    EXPECT_EQ(fields.sections.size(), 2u);
    const std::string nameOnly = T("A") + T("a=1") + T("B");
    EXPECT_EQ(ParseWriteIniEnv(Bytes(nameOnly), nameOnly.size(), &fields), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(HouseGlueParse, BulkListsSplitIntoIds) {
    // Empty pieces are dropped, but ids differing only in case both stay.
    EXPECT_EQ(SplitDataIdList("GBR,gbr,,FRA"), (std::vector<std::string>{"GBR", "gbr", "FRA"}));
    EXPECT_EQ(SplitDataIdList(",,"), std::vector<std::string>{});
    EXPECT_EQ(SplitDataIdList(""), std::vector<std::string>{});
    // An id is cut to 15 characters, and the next one still starts after the comma.
    EXPECT_EQ(SplitDataIdList("abcdefghijklmnopqrst,x"), (std::vector<std::string>{"abcdefghijklmno", "x"}));
    EXPECT_EQ(ParseGlueRequest(1409, nullptr, 0), KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(ParseGlueRequest(1416, nullptr, 0), KT_OK);
}

TEST(HouseGlueKeyFilter, KeysDroppedByTheOptions) {
    constexpr uint32_t kFile = 0x10;
    constexpr uint32_t kVerify = 0x10000;
    constexpr uint32_t kPrompt = 0x20000;
    // Names match whole and without regard to case, so "ItemSeparator2" stays. Bit 0x10 must be
    // set together with 0x10000 or 0x20000, and each of those two drops its own names. A prompt
    // set line is also dropped with "044" in front.
    const struct {
        const char *key;
        uint32_t options;
        bool allowed;
    } cases[] = {
        {"ItemSeparator", kFile | kVerify, false},
        {"itemseparator", kFile | kVerify, false},
        {"USCountyList", kFile | kVerify, false},
        {"ItemSeparator2", kFile | kVerify, true},
        {"GroupInStreet", kFile | kVerify, false},
        {"singleintown", kFile | kVerify, false},
        {"ItemSeparator", kVerify, true},  // only for data files
        {"ItemSeparator", kFile | kPrompt, true},
        {"AlternativeSearchPromptSets", kFile | kPrompt, false},
        {"SearchPromptSet1Line2", kFile | kPrompt, false},
        {"044SearchPromptSet1Line2", kFile | kPrompt, false},
        {"SearchPromptSet12", kFile | kPrompt, true},
        {"SearchPromptSet1Line2", kFile | kVerify, true},
        {"Keep", kFile | kVerify | kPrompt, true},
    };
    for (const auto &c : cases) EXPECT_EQ(IniEnvKeyAllowed(c.key, c.options), c.allowed) << c.key << " " << c.options;
}

class HouseGlueReplyBuffer : public KernelTest {};

TEST_F(HouseGlueReplyBuffer, GrowsIn512ByteStepsAndKeepsWhatItHolds) {
    LocalGlueBuffer buffer;
    GlueReplyWriter writer(buffer.get());
    // Stands in for a value known later; PatchU16 overwrites these two bytes below.
    writer.PutU16(0x0102);
    EXPECT_EQ(buffer.get()->iCapacity, 512);
    writer.PutText(std::string(509, 'x'));  // ends at 512: the capacity must exceed it
    EXPECT_EQ(buffer.get()->iCapacity, 1024);
    writer.PutU32(0x03040506);
    writer.PatchU16(0, 0xbeef);
    EXPECT_EQ(writer.Status(), KT_OK);
    // 2 + 510 + 4 bytes: patching offset 0 does not move the write position.
    EXPECT_EQ(writer.Position(), 516u);
    // Built with an explicit length because the reply contains NUL bytes.
    const std::string bytes(reinterpret_cast<const char *>(writer.Data()), writer.Position());
    EXPECT_EQ(bytes, U16(0xbeef) + T(std::string(509, 'x')) + U32(0x03040506));
}

}  // namespace
}  // namespace kt::test
