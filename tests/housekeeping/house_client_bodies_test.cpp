// The bytes of every request that the housekeeping client sends, captured
// by a fake server and compared with bodies written out by hand from the
// message layouts: texts with their NUL, little-endian u16 and u32, 64-bit
// options sent as u32, texts of any length sent whole.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "house_client_test_support.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::test::hcl {
namespace {

using Fields = std::vector<std::pair<int, uint64_t>>;

// One request and the message it must send.
struct GoldenCase {
    const char *name;
    uint32_t code;
    uint32_t version;
    Fields fields;
    uint32_t id;
    std::string bytes;
    ScriptedReply reply;  // lets the request end with status 0
};

const std::string &LongText(size_t length, char fill) {
    static std::deque<std::string> texts;  // references stay valid as it grows
    texts.push_back(std::string(length, fill));
    return texts.back();
}

std::vector<GoldenCase> GoldenCases() {
    static const char *const kValues[] = {"a", "bc"};
    static const char *const kNullValue[] = {nullptr};
    const std::string &longName = LongText(2000, 'f');
    const std::string &longSpec = LongText(300, 's');
    const std::string &longText = LongText(300, 't');
    const ScriptedReply emptyList{1451, U16(0)};
    return {
        {"ReadIni", 0, 5, {{0, F("gbr.ini")}, {1, F("Sect")}, {2, F("Pre")}, {3, F("Key")}, {4, 0x100000010ull}},
         1400, T("gbr.ini") + T("Sect") + T("Pre") + T("Key") + U32(0x10), emptyList},
        {"ReadIniNullTexts", 0, 5, {{1, F("S")}, {3, F("K")}}, 1400, T("") + T("S") + T("") + T("K") + U32(0),
         emptyList},
        // Longer than any fixed buffer would hold: sent whole.
        {"ReadIniLongFileName", 0, 5, {{0, F(longName.c_str())}, {1, F("S")}, {3, F("K")}, {4, 3}}, 1400,
         T(longName) + T("S") + T("") + T("K") + U32(3), emptyList},
        {"WriteIni",
         1,
         5,
         {{0, F("f")}, {1, F("S")}, {3, F("K")}, {4, 0x20}, {5, 2}, {6, F(kValues)}},
         1404,
         T("f") + T("S") + T("") + T("K") + U32(0x20) + U16(2) + T("a") + T("bc"),
         {}},
        {"WriteIniNoValues", 1, 5, {{1, F("S")}, {3, F("K")}}, 1404, T("") + T("S") + T("") + T("K") + U32(0) + U16(0),
         {}},
        {"WriteIniNullValue", 1, 5, {{1, F("S")}, {3, F("K")}, {5, 1}, {6, F(kNullValue)}}, 1404,
         T("") + T("S") + T("") + T("K") + U32(0) + U16(1) + T(""), {}},
        {"MatchFiles", 2, 5, {{0, F("data/*.dts")}, {1, 0x700000005ull}}, 1401, T("data/*.dts") + U32(5),
         {1452, U16(0)}},
        {"MatchFilesLong", 2, 5, {{0, F(longSpec.c_str())}, {1, 1}}, 1401, T(longSpec) + U32(1), {1452, U16(0)}},
        {"IsCountryValid", 3, 5, {{0, F("gbr")}, {1, 7}}, 1403, T("gbr") + U32(7), {1454, U16(0)}},
        {"CountryList", 4, 3, {{0, F("044")}}, 1402, T("044"), {1453, U16(0)}},
        {"CountryListLong", 4, 3, {{0, F(longText.c_str())}}, 1402, T(longText), {1453, U16(0)}},
        {"CountryListNull", 4, 3, {}, 1402, T(""), {1453, U16(0)}},
        {"ReleaseIniEnv", 10, 1, {}, 1408, "Z", {}},
        {"DataSetInfoA", 11, 1, {{0, F("GBRX")}, {1, 0x100000007ull}}, 1410, std::string("GBR\0", 4) + U32(7),
         {1461, Description().Bytes()}},
        {"DataSetInfoAShortId", 11, 1, {{0, F("G")}, {1, 1}}, 1410, std::string("G\0\0\0", 4) + U32(1),
         {1461, Description().Bytes()}},
        // Code 7 asks through code 11: its options are field 14.
        {"DataSetInfo", 7, 6, {{0, F("fra")}, {14, 2}}, 1410, std::string("fra\0", 4) + U32(2),
         {1461, Description().Bytes()}},
        {"DataSetBulkInfo", 14, 1, {{0, F("gbr,fra")}, {1, 0x100000003ull}}, 1412, T("gbr,fra") + U32(3),
         {1463, U16(0)}},
        {"DataSetBulkInfoAll", 14, 1, {}, 1412, T("") + U32(0), {1463, U16(0)}},
        {"ForceServerIOReset", 17, 1, {}, 1416, "", {}},
    };
}

class HouseClientBodies : public HouseClientFakeTest {
protected:
    // Runs the request on the instance; gives the captured message.
    CapturedRequest Send(HouseRequest &request, StatusCode *status) {
        ForgetCaptured();
        *status = Run(request);
        return OnlyRequest();
    }
};

TEST_F(HouseClientBodies, EveryCodeSendsItsLayout) {
    for (const GoldenCase &c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        Answer(c.reply.id != 0 ? hcl::Answer{{c.reply}, KT_OK} : hcl::Answer{});
        HouseRequest request = Request(c.code, c.version, {}, instance_);
        for (const auto &[field, value] : c.fields) request.aSlot[field] = value;
        StatusCode status = -1;
        const CapturedRequest sent = Send(request, &status);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(sent.id, c.id);
        EXPECT_EQ(sent.version, 3u);
        EXPECT_EQ(sent.body, c.bytes);
        if (c.bytes.empty()) {
            EXPECT_EQ(sent.length, KT_COMMS_EMPTY_BODY);
        }
    }
}

TEST_F(HouseClientBodies, WriteIniEnvSendsEachSectionThenTheEnd) {
    IniEnv env{};
    ASSERT_EQ(KTIniOpenEx(&env, nullptr), KT_OK);
    ASSERT_EQ(KTIniAddSectionEx(&env, "KTDefault", "A=1\n+more\n"), KT_OK);
    ASSERT_EQ(KTIniAddSectionEx(&env, "Other", "B=2\n"), KT_OK);
    // An enumeration in progress is left where it was.
    char name[KT_INI_SECTION_SIZE];
    ASSERT_EQ(KTIniGetSectionEx(&env, 1, name, sizeof name), 1);

    HouseRequest request = Request(KT_HOUSE_WRITE_INI_ENV, 1, {F(&env)}, instance_);
    StatusCode status = -1;
    const CapturedRequest sent = Send(request, &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(sent.id, 1407u);
    EXPECT_EQ(sent.body, T("KTDefault") + T("A=1\n+more\n") + T("Other") + T("B=2\n") + T("="));
    EXPECT_EQ(KTIniGetSectionEx(&env, 0, name, sizeof name), 1);
    EXPECT_STREQ(name, "Other");

    // An empty environment sends the end alone; none at all is refused.
    IniEnv empty{};
    ASSERT_EQ(KTIniOpenEx(&empty, nullptr), KT_OK);
    request = Request(KT_HOUSE_WRITE_INI_ENV, 1, {F(&empty)}, instance_);
    EXPECT_EQ(Send(request, &status).body, T("="));
    ForgetCaptured();
    request = Request(KT_HOUSE_WRITE_INI_ENV, 1, {0}, instance_);
    EXPECT_EQ(Run(request), KT_ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(Captured().empty());
    KTIniCloseEx(&empty);
    KTIniCloseEx(&env);
}

// Code 8 lists the keys that the cache holds for the info's group in
// ascending order, and names the data set only with option 0x10.
TEST_F(HouseClientBodies, ReadIniEnvSendsTheCachedKeysAscending) {
    auto read = [&](uint32_t key, uint64_t options, const char *dataSet) {
        CacheInfo info(KT_INICACHE_DATA_SET, "GBR");
        AnswerWith(1457, U32(key) + T("S") + T("k=v\n"));
        HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {options, F(dataSet), F(info.get())}, instance_);
        StatusCode status = -1;
        const CapturedRequest sent = Send(request, &status);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(sent.id, 1406u);
        EXPECT_EQ(sent.version, 3u);
        return sent.body;
    };
    // Nothing cached yet; then a key above the first, and one below.
    EXPECT_EQ(read(0x200, 0x100010010ull, "GBR"), U32(0x10010) + U16(0) + T("GBR"));
    EXPECT_EQ(read(0x300, 0x10, "GBR"), U32(0x10) + U16(1) + U32(0x200) + T("GBR"));
    EXPECT_EQ(read(0x100, 0x10, "GBR"), U32(0x10) + U16(2) + U32(0x200) + U32(0x300) + T("GBR"));
    EXPECT_EQ(read(0x100, 0x10, "GBR"), U32(0x10) + U16(3) + U32(0x100) + U32(0x200) + U32(0x300) + T("GBR"));
    // Without option 0x10 no name is sent, whatever the field holds.
    EXPECT_EQ(read(0x100, 0x40, "GBR"), U32(0x40) + U16(3) + U32(0x100) + U32(0x200) + U32(0x300));
    // The name is cut to 255 characters.
    const std::string longName(300, 'n');
    EXPECT_EQ(read(0x100, 0x10, longName.c_str()),
              U32(0x10) + U16(3) + U32(0x100) + U32(0x200) + U32(0x300) + T(longName.substr(0, 255)));
}

TEST_F(HouseClientBodies, WriteIniRefusesMoreValuesThanTheCountCarries) {
    std::vector<const char *> values(0x10000, "v");
    HouseRequest request = Request(KT_HOUSE_WRITE_INI, 5, {0, F("S"), 0, F("K"), 0, values.size(), F(values.data())},
                                   instance_);
    EXPECT_EQ(Run(request), KT_ERR_COMMS_TOO_LARGE);
    EXPECT_TRUE(Captured().empty());
}

TEST_F(HouseClientBodies, BodiesOfTheSendBufferKeepTheirContentAsItGrows) {
    // A long list first grows the send buffer; a short one after it is
    // sent with its own length, not the buffer's.
    const std::string longList(5000, 'x');
    Answer(hcl::Answer{{ScriptedReply{1463, U16(0)}}, KT_OK});
    HouseRequest request = Request(KT_HOUSE_DATA_SET_BULK, 1, {F(longList.c_str()), 9}, instance_);
    StatusCode status = -1;
    EXPECT_EQ(Send(request, &status).body, T(longList) + U32(9));
    request = Request(KT_HOUSE_DATA_SET_BULK, 1, {F("gbr"), 1}, instance_);
    EXPECT_EQ(Send(request, &status).body, T("gbr") + U32(1));
}

}  // namespace
}  // namespace kt::test::hcl
