// How the housekeeping client turns replies into results, with hand-made
// reply bodies from a fake server: string lists cut to 255 characters, the
// instance limits by request version, descriptions and their version
// dates, bulk entries, ini environments through the client cache, and
// malformed or unexpected replies, which give -2475 and no results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "house_client_test_support.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_house.h"
#include "support/map_settings.h"

namespace kt::test::hcl {
namespace {

using TextList = std::vector<std::string>;

// Each test scripts the fake server's answer, runs a request on instance_ and then looks at the
// request's status and at the fields where the client put its results. The helpers run their
// request at once, so the answer must be set before they are called. An answer stays in force
// until another one replaces it, which lets several tests send more than one request against the
// same reply. Fields and records are often filled with markers first, to tell a value the client
// wrote from one it left alone.
class HouseClientReplies : public HouseClientFakeTest {
protected:
    // The count of values comes back in field 5 and the list in field 6. The request is returned
    // by value, but the list it points to still belongs to the instance.
    HouseRequest ReadIni() {
        HouseRequest request = Request(KT_HOUSE_READ_INI, 5, {0, F("S"), 0, F("K"), 0}, instance_);
        Run(request);
        return request;
    }
    // Fields 1 and 2 receive the count and the texts. Fields 3 to 5 start with markers, so a test
    // can see whether the client put its limit arrays there.
    HouseRequest CountryList(uint32_t version) {
        HouseRequest request = Request(KT_HOUSE_COUNTRY_LIST, version, {F("044"), 0, 0, 0x1111, 0x2222, 0x3333},
                                       instance_);
        Run(request);
        return request;
    }
    // Copies the array a field points to. The field carries no length, so count must not exceed
    // what the client stored; a null field gives an empty vector, which fails the comparison
    // instead of crashing the test.
    static std::vector<uint32_t> Array(const HouseRequest &request, int field, size_t count) {
        const auto *values = reinterpret_cast<const uint32_t *>(request.aSlot[field]);
        return values != nullptr ? std::vector<uint32_t>(values, values + count) : std::vector<uint32_t>{};
    }
    // Code 11 into a record that starts filled with a marker.
    StatusCode DataSetInfoA(ClientDataSetInfo *info, const char *dataId = "GBR") {
        std::memset(info, 'M', sizeof *info);
        HouseRequest request = Request(11, 1, {F(dataId), 0, F(info)}, instance_);
        return Run(request);
    }
    // Looks at the whole record byte by byte, padding included, so even a single NUL written into
    // one text field is noticed.
    static bool Untouched(const ClientDataSetInfo &info) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&info);
        for (size_t i = 0; i < sizeof info; ++i) {
            if (bytes[i] != 'M') return false;
        }
        return true;
    }
};

TEST_F(HouseClientReplies, StringListValuesAreCutTo255Characters) {
    const std::string longValue(300, 'v');
    // Of the three values, the 300 characters come back as 255, and the empty text still counts as
    // an entry of its own instead of ending the list.
    AnswerWith(1451, U16(3) + T("first") + T(longValue) + T(""));
    const HouseRequest request = ReadIni();
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(Texts(request, 5, 6), (TextList{"first", longValue.substr(0, 255), ""}));

    // The other lists arrive the same way.
    AnswerWith(1452, U16(1) + T("gbr.dts"));
    // This code has its count in field 2 and its list in field 3, where reading an ini value uses
    // fields 5 and 6.
    HouseRequest match = Request(KT_HOUSE_MATCH_FILES, 5, {F("*.dts"), 1}, instance_);
    EXPECT_EQ(Run(match), KT_OK);
    EXPECT_EQ(Texts(match, 2, 3), TextList{"gbr.dts"});
    AnswerWith(1454, U16(0));
    HouseRequest valid = Request(KT_HOUSE_IS_COUNTRY_VALID, 5, {F("gbr"), 0}, instance_);
    EXPECT_EQ(Run(valid), KT_OK);
    EXPECT_EQ(static_cast<uint32_t>(valid.aSlot[2]), 0u);
}

TEST_F(HouseClientReplies, InstanceLimitsOnlyFromVersionThree) {
    // After the texts the body holds three numbers for each country, (1, 0x7fff, 0) and (4,
    // 0xffff, 2). The client turns them into one array for each kind of limit, so field 3 gets {1,
    // 4}, field 4 {0x7fff, 0xffff} and field 5 {0, 2}.
    AnswerWith(1453, U16(2) + T("GBRBritain") + T("FRAFrance") + U16(1) + U16(0x7fff) + U16(0) + U16(4) + U16(0xffff) +
                         U16(2));
    HouseRequest request = CountryList(3);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(Texts(request, 1, 2), (TextList{"GBRBritain", "FRAFrance"}));
    EXPECT_EQ(Array(request, 3, 2), (std::vector<uint32_t>{1, 4}));
    // 0xffff must arrive as 65535: the 16-bit limits are widened without a sign.
    EXPECT_EQ(Array(request, 4, 2), (std::vector<uint32_t>{0x7fff, 0xffff}));
    EXPECT_EQ(Array(request, 5, 2), (std::vector<uint32_t>{0, 2}));

    // The same reply is still in force, limits included. A version 2 request takes the texts from
    // it and leaves its three markers as they were.
    request = CountryList(2);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(Texts(request, 1, 2), (TextList{"GBRBritain", "FRAFrance"}));
    EXPECT_EQ(request.aSlot[3], 0x1111u);
    EXPECT_EQ(request.aSlot[4], 0x2222u);
    EXPECT_EQ(request.aSlot[5], 0x3333u);

    // A failed request leaves the places alone too.
    AnswerWith(1453, U16(1) + T("GBR"));
    // The body ends after the country's text, where version 3 still needs three limits, so the
    // reply counts as malformed.
    request = CountryList(3);
    EXPECT_EQ(request.iStatus, KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(request.aSlot[3], 0x1111u);
}

TEST_F(HouseClientReplies, DescriptionFieldsAreCutToTheirWidths) {
    Description description;
    description.version = std::string(100, 'v');
    description.countryCode = "ABCDEFGHIJ";
    description.name = std::string(70, 'n');
    description.specFile = std::string(300, 's');
    description.flags = 0x80000005;
    AnswerWith(1461, description.Bytes());
    ClientDataSetInfo info;
    ASSERT_EQ(DataSetInfoA(&info), KT_OK);
    EXPECT_EQ(std::string(info.sVersion), std::string(79, 'v'));
    EXPECT_STREQ(info.sCountryCode, "ABCDEFG");
    EXPECT_STREQ(info.sCopyright, "(c) Mapping One");
    EXPECT_EQ(std::string(info.sName), std::string(63, 'n'));
    EXPECT_EQ(std::string(info.sSpecFile), std::string(255, 's'));
    EXPECT_STREQ(info.sFileDescription, "Streets");
    EXPECT_STREQ(info.sFileType, "Full");
    // The top bit is set in this value, so the check also covers flags that would be negative as a
    // signed number.
    EXPECT_EQ(info.dwFlags, 0x80000005u);
}

TEST_F(HouseClientReplies, VersionDateFromItsEightDigits) {
    struct Case {
        const char *text;
        uint32_t day, month, year;
    };
    // The digits run year, month, day, so 20240302 is day 2, month 3 of 2024. The text 2024 does
    // hold a year, but without a day that year is dropped too.
    const Case cases[] = {
        {"20240302", 2, 3, 2024}, {"00000000", 0, 0, 0}, {"19991231", 31, 12, 1999},
        // A day of 0 makes the whole date 0; a short text has no day.
        {"20240300", 0, 0, 0},    {"2024", 0, 0, 0},     {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        Description description;
        description.date = c.text;
        AnswerWith(1461, description.Bytes());
        ClientDataSetInfo info;
        // DataSetInfoA fills the record with its marker before every case, so a date of 0 was
        // written by the client and not merely left over.
        ASSERT_EQ(DataSetInfoA(&info), KT_OK) << c.text;
        EXPECT_EQ(info.tVersionDate.dwDay, c.day) << c.text;
        EXPECT_EQ(info.tVersionDate.dwMonth, c.month) << c.text;
        EXPECT_EQ(info.tVersionDate.dwYear, c.year) << c.text;
    }
}

// Code 7 copies the description into the caller's buffers, as far as its
// version and the buffer sizes go.
TEST_F(HouseClientReplies, DataSetInfoFillsTheBuffersOfItsVersion) {
    Description description;
    description.date = "20240302";
    AnswerWith(1461, description.Bytes());
    for (uint32_t version : {0u, 1u, 2u, 6u}) {
        SCOPED_TRACE(version);
        // Five characters hold "1.00" and its NUL exactly, so the smallest buffer that fits is
        // tried as well.
        char versionText[5], copyright[80], name[80], spec[80], fileDescription[80], fileType[80], country[8];
        // A dash in every buffer tells one that was skipped from one that was filled.
        for (char *buffer : {versionText, copyright, name, spec, fileDescription, fileType, country}) {
            std::strcpy(buffer, "-");
        }
        HouseRequest request = Request(KT_HOUSE_DATA_SET_INFO, version, {}, instance_);
        request.aSlot[0] = F("gbr");
        request.aSlot[1] = F(versionText);
        request.aSlot[2] = sizeof versionText;
        request.aSlot[3] = F(copyright);
        request.aSlot[4] = sizeof copyright;
        // No name buffer: skipped.
        request.aSlot[6] = sizeof name;
        // Part of the date lands in this field, so the pattern shows whether a version 0 request,
        // which asks for no date, left it alone.
        request.aSlot[7] = 0xdddddddddddddddd;
        request.aSlot[8] = F(spec);
        request.aSlot[9] = sizeof spec;
        request.aSlot[10] = F(fileDescription);
        request.aSlot[11] = sizeof fileDescription;
        request.aSlot[12] = F(fileType);
        request.aSlot[13] = sizeof fileType;
        request.aSlot[15] = F(country);
        request.aSlot[16] = sizeof country;
        ASSERT_EQ(Run(request), KT_OK);
        EXPECT_STREQ(versionText, "1.00");
        EXPECT_STREQ(copyright, "(c) Mapping One");
        EXPECT_STREQ(name, "-");
        CalendarDate date{};
        // The date starts in the upper half of field 6, at byte 6 * 8 + 4 = 52, and runs on into
        // field 7. It lies across two fields, so it is copied out as bytes instead of being read
        // from either one.
        std::memcpy(&date, reinterpret_cast<const uint8_t *>(request.aSlot) + 6 * 8 + 4, sizeof date);
        // The name size stays in the low half of field 6.
        EXPECT_EQ(static_cast<uint32_t>(request.aSlot[6]), sizeof name);
        if (version >= 1) {
            EXPECT_EQ(date.dwDay, 2u);
            EXPECT_EQ(date.dwMonth, 3u);
            EXPECT_EQ(date.dwYear, 2024u);
        } else {
            EXPECT_EQ(request.aSlot[7], 0xddddddddddddddddu);
        }
        EXPECT_STREQ(spec, version >= 2 ? "/data/gbr.dts" : "-");
        EXPECT_STREQ(fileDescription, version >= 2 ? "Streets" : "-");
        EXPECT_STREQ(fileType, version >= 2 ? "Full" : "-");
        EXPECT_STREQ(country, version >= 6 ? "GB" : "-");
    }
}

TEST_F(HouseClientReplies, BulkEntriesWithAndWithoutDescriptions) {
    Description description;
    description.date = "20240302";
    // A description follows only an entry whose status is 0. After the failed ZZZ the next entry
    // begins at once, so a client that expected a description there would misread all that comes
    // after it. The status travels as an unsigned number and must come back as -1010.
    AnswerWith(1463, U16(3) + U32(0) + T("GBR") + description.Bytes() + U32(static_cast<uint32_t>(-1010)) + T("ZZZ") +
                         U32(0) + T(std::string(20, 'I')) + description.Bytes());
    // 77 and 88 stand in the count and array fields so that the client has to overwrite both, even
    // when the reply has no entries.
    HouseRequest request = Request(KT_HOUSE_DATA_SET_BULK, 1, {F("gbr,zzz"), 0, 77, 88}, instance_);
    ASSERT_EQ(Run(request), KT_OK);
    ASSERT_EQ(static_cast<uint32_t>(request.aSlot[2]), 3u);
    auto *entries = reinterpret_cast<DataSetBulkEntry *>(request.aSlot[3]);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[0].iStatus, 0);
    EXPECT_STREQ(entries[0].sDataId, "GBR");
    EXPECT_STREQ(entries[0].tInfo.sName, "Britain");
    EXPECT_EQ(entries[0].tInfo.tVersionDate.dwYear, 2024u);
    EXPECT_EQ(entries[1].iStatus, -1010);
    EXPECT_STREQ(entries[1].sDataId, "ZZZ");
    // An entry without a description gets empty texts, so a caller can read them without looking
    // at the status first.
    EXPECT_STREQ(entries[1].tInfo.sName, "");
    EXPECT_STREQ(entries[1].tInfo.sSpecFile, "");
    EXPECT_EQ(entries[2].iStatus, 0);
    // The 20 characters of the id are cut to 15 and a NUL.
    EXPECT_EQ(std::string(entries[2].sDataId), std::string(15, 'I'));
    EXPECT_EQ(entries[2].tInfo.dwFlags, 1u);
    // Unlike the string lists, which stay with the instance, the entries are handed over to the
    // caller, who must free them.
    KTFreeFixed(entries);

    // No entries: no array to free.
    AnswerWith(1463, U16(0));
    request = Request(KT_HOUSE_DATA_SET_BULK, 1, {F("none"), 0, 77, 88}, instance_);
    ASSERT_EQ(Run(request), KT_OK);
    EXPECT_EQ(request.aSlot[2], 0u);
    EXPECT_EQ(request.aSlot[3], 0u);
}

// 1457: a fresh environment is added to the info and stored in the cache;
// a reply of the key alone fills the next info of the group from the cache.
TEST_F(HouseClientReplies, IniEnvironmentFreshThenFromTheCache) {
    const uint64_t options = KT_HOUSE_OPT_DATA_FILE;
    {
        // This info goes out of scope before the second request, so what the second one holds
        // cannot have been taken from it.
        CacheInfo first(KT_INICACHE_DATA_SET, "GBR");
        // A section name of "=" ends the environment. What follows it in the body, here the
        // section After, is not taken over.
        AnswerWith(1457, U32(0x1234) + T("GBR") + T("Date=01/02/2024\n") + T("Extra") + T("x=1\n") + T("=") +
                             T("After") + T("ignored=1\n"));
        HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {options, F("GBR"), F(first.get())}, instance_);
        ASSERT_EQ(Run(request), KT_OK);
        EXPECT_EQ(first.Sections(), (TextList{"GBR", "Extra"}));
        EXPECT_EQ(first.Value("Extra", "x"), "1");
        EXPECT_EQ(first->qwCacheKey, 0x1234u);
        // After the request the info holds a use of the cached environment and is no longer marked
        // fresh.
        EXPECT_NE(first->qwState & KT_INICACHE_HOLDS_USE, 0u);
        EXPECT_EQ(first->qwState & KT_INICACHE_FRESH, 0u);
        EXPECT_EQ(first->hAuxKeys, nullptr);
    }
    CacheInfo second(KT_INICACHE_DATA_SET, "GBR");
    // Four bytes, the key alone: the server sends no sections, because the request told it that
    // the client already holds this key.
    AnswerWith(1457, U32(0x1234));
    ForgetCaptured();
    HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {options, F("GBR"), F(second.get())}, instance_);
    ASSERT_EQ(Run(request), KT_OK);
    // The request lists the one cached key, 0x1234, and because the option is 0x10 it names the
    // data set as well.
    EXPECT_EQ(OnlyRequest().body, U32(0x10) + U16(1) + U32(0x1234) + T("GBR"));
    EXPECT_EQ(second.Sections(), (TextList{"GBR", "Extra"}));
    EXPECT_EQ(second.Value("GBR", "Date"), "01/02/2024");
    EXPECT_EQ(second->qwCacheKey, 0x1234u);
}

// A key of 0 is never cached: the sections are used as they came.
TEST_F(HouseClientReplies, IniEnvironmentWithoutAKeyBypassesTheCache) {
    // The second round shows that nothing was kept: its request again reports zero cached keys,
    // and the sections have to come from the reply once more.
    for (int round = 0; round < 2; ++round) {
        CacheInfo info(KT_INICACHE_SERVER, "KTLOCAL:server");
        AnswerWith(1457, U32(0) + T("KTDefault") + T("MirrorTime=0\n"));
        ForgetCaptured();
        HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {0, 0, F(info.get())}, instance_);
        ASSERT_EQ(Run(request), KT_OK);
        EXPECT_EQ(OnlyRequest().body, U32(0) + U16(0));
        EXPECT_EQ(info.Sections(), TextList{"KTDefault"});
        EXPECT_EQ(info->qwCacheKey, 0u);
    }
}

// Malformed bodies from the peer: -2475, nothing handed out, no read past
// the body's end.
TEST_F(HouseClientReplies, MalformedRepliesGiveBadValue) {
    // code picks the request to send and with it the branch of the switch below; replyId and body
    // are what the server answers. The bodies break off at different places, promise more entries
    // than they hold, or are well formed but belong to another request.
    struct Case {
        const char *name;
        uint32_t code;
        uint32_t replyId;
        std::string body;
    };
    // A complete description, from which the cases below cut a piece. Without its last 4 bytes
    // only the flags are missing, so all of its texts would still read well.
    const std::string info = Description().Bytes();
    const Case cases[] = {
        {"list empty body", 0, 1451, ""},
        {"list half a count", 0, 1451, std::string("\x01", 1)},
        {"list count above the body", 0, 1451, U16(3) + T("a")},
        {"list huge count", 0, 1451, U16(0xffff) + T("a")},
        {"list text without NUL", 0, 1451, U16(2) + T("a") + "bc"},
        {"countries without limits", 4, 1453, U16(2) + T("GBR") + T("FRA")},
        {"countries with a limit short", 4, 1453, U16(1) + T("GBR") + U16(1) + U16(2)},
        {"description without flags", 11, 1461, info.substr(0, info.size() - 4)},
        {"description cut in a text", 11, 1461, info.substr(0, 10)},
        {"description empty", 11, 1461, ""},
        {"bulk count above the body", 14, 1463, U16(2) + U32(0) + T("GBR")},
        {"bulk huge count", 14, 1463, U16(0xffff) + U32(1) + T("X")},
        {"bulk entry without its description", 14, 1463, U16(1) + U32(0) + T("GBR") + T("1.00")},
        {"bulk status cut", 14, 1463, U16(1) + std::string("\0\0", 2)},
        {"environment empty", 8, 1457, ""},
        {"environment key cut", 8, 1457, std::string("\x01\x02", 2)},
        {"environment name without text", 8, 1457, U32(0) + T("Section")},
        {"environment name without NUL", 8, 1457, U32(0) + "Section"},
        {"environment text without NUL", 8, 1457, U32(7) + T("Section") + "k=v"},
        // A reply of another kind than the request expects.
        {"description to a list request", 0, 1461, info},
        {"list to a description request", 11, 1451, U16(0)},
        {"countries to a list request", 2, 1453, U16(0)},
        {"environment to a bulk request", 14, 1457, U32(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A result of a good reply first, which the bad one must not leave.
        AnswerWith(1451, U16(1) + T("old"));
        ASSERT_EQ(ReadIni().iStatus, KT_OK);
        AnswerWith(c.replyId, c.body);
        switch (c.code) {
            case 0:
            case 2: {
                // One set of fields serves both codes. For code 0 the two 99s lie in the count and
                // list fields; for code 2 the count field starts as the pointer to "K". The zeros
                // expected below must therefore come from the client.
                HouseRequest request = Request(c.code, 5, {F("S"), 0, F("K"), 0, 0, 99, 99}, instance_);
                EXPECT_EQ(Run(request), KT_ERR_COMMS_BAD_VALUE);
                const int countField = c.code == 0 ? 5 : 2;
                EXPECT_EQ(static_cast<uint32_t>(request.aSlot[countField]), 0u);
                EXPECT_EQ(request.aSlot[countField + 1], 0u);
                break;
            }
            case 4: {
                HouseRequest request = CountryList(3);
                EXPECT_EQ(request.iStatus, KT_ERR_COMMS_BAD_VALUE);
                EXPECT_EQ(static_cast<uint32_t>(request.aSlot[1]), 0u);
                break;
            }
            case 8: {
                CacheInfo target(KT_INICACHE_DATA_SET, "BAD");
                HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 1, {0x10, F("BAD"), F(target.get())}, instance_);
                EXPECT_EQ(Run(request), KT_ERR_COMMS_BAD_VALUE);
                // One of the bodies has a valid key of 7 before its broken text. That key must not
                // reach the info, or the info would claim an environment it does not hold.
                EXPECT_EQ(target->qwCacheKey, 0u);
                EXPECT_EQ(target->hAuxKeys, nullptr);
                break;
            }
            case 11: {
                ClientDataSetInfo record;
                EXPECT_EQ(DataSetInfoA(&record), KT_ERR_COMMS_BAD_VALUE);
                // The record must not be filled in part, not even when only the flags at the end
                // are missing from the body.
                EXPECT_TRUE(Untouched(record));
                break;
            }
            case 14: {
                // The 5 and 6 must both be cleared, so that a caller does not take a leftover
                // number for an array to free.
                HouseRequest request = Request(KT_HOUSE_DATA_SET_BULK, 1, {F("gbr"), 0, 5, 6}, instance_);
                EXPECT_EQ(Run(request), KT_ERR_COMMS_BAD_VALUE);
                EXPECT_EQ(request.aSlot[2], 0u);
                EXPECT_EQ(request.aSlot[3], 0u);
                break;
            }
        }
    }
}

// Success without the reply that carries the results is no success.
TEST_F(HouseClientReplies, MissingReplyIsBadValue) {
    // An answer with no reply and the status KT_OK. The type needs its namespace here, since
    // inside the fixture the plain name Answer means the method.
    Answer(hcl::Answer{});
    EXPECT_EQ(ReadIni().iStatus, KT_ERR_COMMS_BAD_VALUE);
    ClientDataSetInfo record;
    EXPECT_EQ(DataSetInfoA(&record), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_TRUE(Untouched(record));
    // Requests answered by a status alone need none.
    HouseRequest reset = Request(KT_HOUSE_FORCE_IO_RESET, 1, {}, instance_);
    EXPECT_EQ(Run(reset), KT_OK);
}

// The server's final status is the request's; a server out of memory
// arrives as -2467.
TEST_F(HouseClientReplies, ServerStatusIsTheRequestStatus) {
    const StatusCode statuses[] = {KT_ERR_COMMS_NOT_SERVED, KT_ERR_HOUSE_LOCK_STATE, -1010};
    for (StatusCode status : statuses) {
        // The list in this reply is complete, so it is the final status alone that makes the
        // request fail.
        Answer(hcl::Answer{{ScriptedReply{1451, U16(1) + T("value")}}, status});
        EXPECT_EQ(ReadIni().iStatus, status);
        HouseRequest release = Request(KT_HOUSE_RELEASE_INI_ENV, 1, {}, instance_);
        EXPECT_EQ(Run(release), status);
    }
    Answer(hcl::Answer{{}, KT_ERR_NO_MEMORY});
    EXPECT_EQ(ReadIni().iStatus, KT_ERR_COMMS_HANDLER_MEMORY);
    // A bulk request that fails after its reply hands out no entries.
    Answer(hcl::Answer{{ScriptedReply{1463, U16(1) + U32(5) + T("GBR")}}, -1010});
    // The entry's own status is 5, so it rightly has no description and the body is well formed.
    // What fails the request is the -1010 after it.
    HouseRequest bulk = Request(KT_HOUSE_DATA_SET_BULK, 1, {F("gbr"), 0}, instance_);
    EXPECT_EQ(Run(bulk), -1010);
    EXPECT_EQ(bulk.aSlot[3], 0u);
}

// The results of a request belong to the instance until its next request,
// which frees them: with the allocator counting its blocks, repeating the
// requests leaves no block behind.
class HouseClientResultMemory : public HouseClientReplies {
protected:
    // gtest runs the constructor before SetUp, so the setting is already in place when the
    // fixtures' SetUp code runs.
    HouseClientResultMemory() { settings_.Set("MemAllocator", "Plain"); }
    MapSettings settings_;
};

TEST_F(HouseClientResultMemory, NextRequestFreesTheResults) {
    auto requests = [&] {
        AnswerWith(1451, U16(2) + T("one") + T("two"));
        const HouseRequest read = ReadIni();
        EXPECT_EQ(Texts(read, 5, 6), (TextList{"one", "two"}));
        AnswerWith(1453, U16(1) + T("GBR") + U16(1) + U16(2) + U16(3));
        const HouseRequest countries = CountryList(3);
        EXPECT_EQ(Texts(countries, 1, 2), TextList{"GBR"});
        // Each pass ends with an empty list, so the instance is in the same state whenever the
        // blocks are counted.
        AnswerWith(1452, U16(0));
        HouseRequest match = Request(KT_HOUSE_MATCH_FILES, 5, {F("*"), 1}, instance_);
        EXPECT_EQ(Run(match), KT_OK);
        // The list of the request before is gone from the instance.
        EXPECT_EQ(static_cast<uint32_t>(match.aSlot[2]), 0u);
    };
    // A first pass before counting lets buffers that the client keeps between requests reach their
    // size, so they are not mistaken for blocks left behind.
    requests();
    MemUsage before{};
    KTMemUsage(&before);
    // With an allocator that counts nothing, the comparison at the end would be 0 against 0 and
    // prove nothing.
    ASSERT_GT(before.qwDataCount, 0u);
    // Five passes make even one block lost in each of them show as a difference of 5.
    for (int i = 0; i < 5; ++i) requests();
    MemUsage after{};
    KTMemUsage(&after);
    EXPECT_EQ(after.qwDataCount, before.qwDataCount);
}

// Without an instance these codes are refused before anything is sent, which is why no message is
// captured. Destroying is the exception and succeeds, so a caller may do it without checking
// whether an instance was ever made.
TEST_F(HouseClientReplies, RequestsWithoutAnInstance) {
    const uint32_t codes[] = {0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 14, 17};
    for (uint32_t code : codes) {
        HouseRequest request = Request(code, 6, {});
        EXPECT_EQ(Run(request), KT_ERR_HOUSE_NO_INSTANCE) << code;
    }
    EXPECT_TRUE(Captured().empty());
    HouseRequest destroy = Request(KT_HOUSE_DESTROY, 1, {});
    EXPECT_EQ(Run(destroy), KT_OK);
    // A client alone is not enough for this code; it needs an instance too.
    HouseRequest prepare = Request(KT_HOUSE_PREPARE_HOUSE, 1, {F(client_)});
    EXPECT_EQ(Run(prepare), KT_ERR_HOUSE_NO_INSTANCE);
}

}  // namespace
}  // namespace kt::test::hcl
