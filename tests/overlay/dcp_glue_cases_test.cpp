// The Overlay glue's rules, case by case: body sizes and forms, unknown and
// free handles, the table entries of handles and sets, the sets that 1605
// may open, what the list leaves out, and the suppression set descriptions
// that are incomplete. Every refused request is consumed whole: the next
// request on the connection is answered as usual.
#include <gtest/gtest.h>

#include <string>

#include "kt_status_comms.h"
#include "kt_status_overlay.h"
#include "support/hosts/overlay_glue_fixture.h"

namespace kt::test {
namespace {

using DgcBytes = std::string;

// Builds a 23-byte 1607 body in the form version 3 takes, asking for one position. A text is its
// characters plus a NUL, so the two empty texts take one byte each and the form byte \xFE lands at
// offset 18 (4+4+4+1+4+1). A test below overwrites that offset, so a change of layout here must be
// carried over there.
DgcBytes DgcLookupOn(uint32_t handle, uint32_t position) {
    return OvgU32(handle) + OvgU32(0xFFFFFFFFu) + OvgU32(0) + OvgText("") + OvgU32(0) + OvgText("") + "\xFE" +
           OvgU32(position);
}

// The set codes of a set list body (version 0 or 1), in order.
std::vector<std::string> DgcListedCodes(const std::string &body, bool full) {
    // Set lists carry no lengths, so the codes are found by stepping over each value in turn. The
    // three lambdas share the cursor at; leaving out one read shifts all that follow. The caller
    // must pass a complete body and the flag that matches the version it asked for.
    std::vector<std::string> codes;
    size_t at = 0;
    auto text = [&]() {
        const size_t end = body.find('\0', at);
        std::string value = body.substr(at, end - at);
        at = end + 1;
        return value;
    };
    auto u32 = [&]() {
        uint32_t value = 0;
        // The lowest byte comes first, so the loop starts at the highest: 04 00 00 00 gives 4. The
        // cast to uint8_t keeps bytes from 0x80 up from being sign-extended where char is signed.
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(body[at + i]);
        at += 4;
        return value;
    };
    auto u16 = [&]() {
        const uint16_t value = static_cast<uint16_t>(static_cast<uint8_t>(body[at]) | static_cast<uint8_t>(body[at + 1]) << 8);
        at += 2;
        return value;
    };
    // A body too short for the set count gives no codes, so the comparison in the test fails
    // instead of the count being read past the end.
    if (body.size() < 4) return codes;
    const uint32_t count = u32();
    for (uint32_t s = 0; s < count && at < body.size(); ++s) {
        codes.push_back(text());
        text();
        // Version 1 has a third text after the code and the name; version 0 goes straight on to
        // the field count.
        if (full) text();
        const uint32_t fields = u32();
        for (uint32_t f = 0; f < fields; ++f) {
            text();
            text();
            u32();
            u32();
            text();
            // Each version 1 field ends with a 16-bit source, which version 0 lacks.
            if (full) u16();
        }
        // Version 0 sets end with their fields. Version 1 adds a trailer: a text, the subsets and
        // the rules, present with zero counts even for plain data file sets.
        if (!full) continue;
        text();
        const uint16_t subsets = u16();
        // A subset is two texts, its code and its name, hence two reads a round.
        for (uint16_t i = 0; i < subsets; ++i) text(), text();
        const uint16_t rules = u16();
        for (uint16_t i = 0; i < rules; ++i) text();
    }
    return codes;
}

class DcpGlueCases : public OverlayGlueServerTest {
protected:
    // Writes the sample data set and selects it on the connection.
    void UseSample() {
        WriteSampleDataSet();
        // A failed ASSERT_EQ returns from this helper only; the calling test goes on with no data
        // set selected and fails at its own checks.
        ASSERT_EQ(SelectDataSet(), KT_OK);
    }
    // The same with another specification: the keys of gbr.dts's block.
    void UseSpecification(const std::string &keys) {
        // Only the keys are replaced; the rest of the block stays as in the sample, and the
        // sample's data files are written again along with it.
        DataFileBlock block = SampleSpecification();
        block.keys = keys;
        WriteSampleDataSet(block);
        ASSERT_EQ(SelectDataSet(), KT_OK);
    }
    // The codes listed on a handle (version 1).
    std::vector<std::string> Listed(uint32_t handle) {
        const Exchange list = Send(1604, OvgU32(handle), 1);
        // EXPECT_EQ, because gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(list.status, KT_OK);
        return DgcListedCodes(list.Body(), true);
    }
};

// No 1601 is sent here, so even 1602 is refused. 1608 is not among the cases because it needs no
// instance beforehand.
TEST_F(DcpGlueCases, RequestsWithoutAnInstanceAreRefused) {
    UseSample();
    struct Case {
        uint32_t id;
        DgcBytes body;
    };
    // These bodies are well formed, which matters because a malformed one earns the same status
    // and would hide the reason for the refusal.
    const Case cases[] = {
        {1602, OvgText("GBR") + OvgText("044")}, {1603, OvgU32(0)}, {1604, OvgU32(0)},
        {1605, OvgU32(0) + OvgText("GRIDGB")},   {1606, OvgU32(0) + OvgText("GRIDGB")}, {1607, DgcLookupOn(0, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const Exchange exchange = Send(c.id, c.body);
        EXPECT_EQ(exchange.status, KT_ERR_DCP_NO_GLUE);
        EXPECT_TRUE(exchange.replies.empty());
    }
}

TEST_F(DcpGlueCases, BodiesOfTheWrongSizeOrFormAreRefusedAndConsumed) {
    UseSample();
    // The handle has to exist first: a missing instance also gives KT_ERR_DCP_NO_GLUE, and the
    // refusals below would then prove nothing about size or form.
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(handle, 0u);
    struct Case {
        const char *name;
        uint32_t id;
        uint32_t version;
        DgcBytes body;
        StatusCode status;
    };
    // Sizes count the NULs: GBR and 044567 make 4 + 7 = 11 bytes, one over the limit of 1602, and
    // GBR with 0445678 makes 12, one over that of 1608. The two ids answer an oversized body with
    // different statuses. Bodies made of NULs are given an explicit length, since a plain literal
    // would end at the first one.
    const Case cases[] = {
        {"create of 11 bytes", 1602, 1, OvgText("GBR") + OvgText("044567"), KT_ERR_DCP_NO_GLUE},
        {"create without the language", 1602, 1, OvgText("GBR"), KT_ERR_DCP_NO_GLUE},
        {"create, a text without its NUL", 1602, 1, DgcBytes("GBR"), KT_ERR_DCP_NO_GLUE},
        {"destroy of 3 bytes", 1603, 1, DgcBytes("\0\0\0", 3), KT_ERR_DCP_NO_GLUE},
        {"destroy of 5 bytes", 1603, 1, OvgU32(0) + DgcBytes(1, '\0'), KT_ERR_DCP_NO_GLUE},
        {"list of 5 bytes", 1604, 1, OvgU32(0) + DgcBytes(1, '\0'), KT_ERR_DCP_NO_GLUE},
        {"list, empty body", 1604, 1, "", KT_ERR_DCP_NO_GLUE},
        {"open set without a code", 1605, 1, OvgU32(0), KT_ERR_DCP_NO_GLUE},
        {"close set, bytes after the code", 1606, 1, OvgU32(0) + OvgText("GRIDGB") + "x", KT_ERR_DCP_NO_GLUE},
        {"lookup cut short", 1607, 3, OvgU32(0) + OvgU32(1), KT_ERR_DCP_NO_GLUE},
        {"lookup, an unknown form byte", 1607, 3, DgcLookupOn(0, 2).replace(18, 1, "\x01"), KT_ERR_DCP_NO_GLUE},
        {"initialise and list of 12 bytes", 1608, 1, OvgText("GBR") + OvgText("0445678"), KT_ERR_DCP_NO_GLUE_HANDLE},
        {"initialise and list, malformed", 1608, 1, DgcBytes("GBR"), KT_ERR_DCP_NO_GLUE},
        {"an id the glue does not serve", 1609, 1, "body", KT_ERR_COMMS_NOT_SERVED},
        {"the last id of the range", 1700, 1, "", KT_ERR_COMMS_NOT_SERVED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange exchange = Send(c.id, c.body, c.version);
        EXPECT_EQ(exchange.status, c.status);
        EXPECT_TRUE(exchange.replies.empty());
        // Nothing of the body is left to be read as the next request.
        const Exchange next = Send(1604, OvgU32(handle), 0);
        EXPECT_EQ(next.status, KT_OK);
        // A reply id is the request id plus 50, so 1654 shows that this answer belongs to the list
        // request just sent and not to leftover bytes.
        EXPECT_EQ(next.ReplyId(), 1654u);
    }
}

TEST_F(DcpGlueCases, BodiesAtTheirLimitsAreServed) {
    UseSample();
    ASSERT_EQ(Send(1601, "").status, KT_OK);
    // 10 bytes of create, 11 of initialise and list (the language cut to 3).
    const Exchange create = Send(1602, OvgText("GBR") + OvgText("04456"));
    EXPECT_EQ(create.status, KT_OK);
    // The explicit 1601 leaves an empty table, so the first handle is 0.
    EXPECT_EQ(create.Body(), OvgU32(0));
    const Exchange list = Send(1608, OvgText("GBR") + OvgText("044567"), 0);
    EXPECT_EQ(list.status, KT_OK);
    EXPECT_EQ(list.ReplyId(), 1658u);
    // Version 0 leaves out the suppression sets, so FIVE appears once here, while version 1 gives
    // it a second time for the linked store.
    EXPECT_EQ(DgcListedCodes(list.Body(), false), (std::vector<std::string>{"GRIDGB", "FIVE"}));
}

TEST_F(DcpGlueCases, UnknownAndFreeHandlesAreRefused) {
    UseSample();
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(handle, 0u);
    ASSERT_EQ(Send(1603, OvgU32(handle)).status, KT_OK);
    struct Case {
        uint32_t id;
        DgcBytes body;
    };
    // Four kinds of bad handle: 0 was used and freed, 4 is inside the first five entries but was
    // never given out, 5 lies just past them, and 0xFFFFFFFF is the largest value.
    for (uint32_t unknown : {handle, 4u, 5u, 0xFFFFFFFFu}) {
        const Case cases[] = {
            {1603, OvgU32(unknown)}, {1604, OvgU32(unknown)}, {1605, OvgU32(unknown) + OvgText("GRIDGB")},
            {1606, OvgU32(unknown) + OvgText("GRIDGB")}, {1607, DgcLookupOn(unknown, 2)},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + " on " + std::to_string(unknown));
            // Version 3 is there for the 1607 body, whose form byte version 1 does not use for
            // positions; the other requests are simply sent with the same number.
            EXPECT_EQ(Send(c.id, c.body, 3).status, KT_ERR_DCP_BAD_GLUE_HANDLE);
        }
    }
}

TEST_F(DcpGlueCases, HandleTableGrowsByFiveAndReusesFreedEntries) {
    UseSample();
    ASSERT_EQ(Send(1601, "").status, KT_OK);
    // Seven handles pass the first five entries, so the table has to grow on the sixth, and the
    // numbers run on without a gap from 0 to 6.
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(Send(1602, OvgText("GBR") + OvgText("044")).Body(), OvgU32(i));
    ASSERT_EQ(Send(1603, OvgU32(3)).status, KT_OK);
    // The lowest free entry is taken first: 3 fills the hole, and only then does the next create
    // move on to 7.
    EXPECT_EQ(Send(1602, OvgText("GBR") + OvgText("044")).Body(), OvgU32(3));
    EXPECT_EQ(Send(1602, OvgText("GBR") + OvgText("044")).Body(), OvgU32(7));
}

TEST_F(DcpGlueCases, DataIdsOtherThanLettersAndDigitsMakeNoHandle) {
    UseSample();
    ASSERT_EQ(Send(1601, "").status, KT_OK);
    // The longest of these ids makes a body of 5 + 4 = 9 bytes, within the 10 that 1602 takes, so
    // the id and not the size is refused. 1608 names the bad id in its status, where 1602 only
    // says that no handle was made.
    for (const char *id : {"G*R", "../g", "", "GB R"}) {
        SCOPED_TRACE(id);
        const Exchange create = Send(1602, OvgText(id) + OvgText("044"));
        EXPECT_EQ(create.status, KT_ERR_DCP_NO_GLUE_HANDLE);
        EXPECT_TRUE(create.replies.empty());
        EXPECT_EQ(Send(1608, OvgText(id) + OvgText("044")).status, KT_ERR_WD2_BAD_DATA_ID);
    }
}

TEST_F(DcpGlueCases, ConnectionWithoutHousekeepingMakesNoHandle) {
    UseSample();
    CommsConnection *other = Connect();
    ASSERT_NE(other, nullptr);
    // UseSample selected the data set on the fixture's own connection, not on this one. 1601
    // succeeds without it; the lack shows only once a handle is needed.
    ASSERT_EQ(Send(1601, "", 1, other).status, KT_OK);
    EXPECT_EQ(Send(1602, OvgText("GBR") + OvgText("044"), 1, other).status, KT_ERR_DCP_NO_GLUE_HANDLE);
    EXPECT_EQ(Send(1608, OvgText("GBR") + OvgText("044"), 1, other).status, KT_ERR_DCP_NOT_STARTED);
}

TEST_F(DcpGlueCases, OpenSetTwiceFailsAndTheOpenSetIsLeftOutOfTheList) {
    UseSample();
    const uint32_t handle = CreateHandle();
    // FIVE stands twice: once for its own data file and once for supa, which links to that file
    // and is listed under its code. supb has no link and goes by its store name.
    EXPECT_EQ(Listed(handle), (std::vector<std::string>{"GRIDGB", "FIVE", "FIVE", "supb"}));
    ASSERT_EQ(Send(1605, OvgU32(handle) + OvgText("gridgb")).status, KT_OK);
    // Opening ignores case, so this other spelling meets the set that is already open.
    EXPECT_EQ(Send(1605, OvgU32(handle) + OvgText("GRIDGB")).status, KT_ERR_DCP_TRANSACTION);
    EXPECT_EQ(Listed(handle), (std::vector<std::string>{"FIVE", "FIVE", "supb"}));
    // The set stays open and answers lookups; once closed it is listed again.
    EXPECT_EQ(Send(1607, DgcLookupOn(handle, 2), 3).Body().substr(4, 7), OvgText("GRIDGB"));
    EXPECT_EQ(Send(1606, OvgU32(handle) + OvgText("GRIDGB")).status, KT_OK);
    // Closing is not repeatable: a set that is no longer open is an error, unlike a silent second
    // close.
    EXPECT_EQ(Send(1606, OvgU32(handle) + OvgText("GRIDGB")).status, KT_ERR_DCP_SET_NOT_OPEN);
    EXPECT_EQ(Listed(handle), (std::vector<std::string>{"GRIDGB", "FIVE", "FIVE", "supb"}));
}

TEST_F(DcpGlueCases, CloseSetComparesTheCodeExactly) {
    UseSample();
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(Send(1605, OvgU32(handle) + OvgText("gridgb")).status, KT_OK);
    // Although 1605 took this very spelling, the open set is known by the code the list shows. The
    // failed close leaves it open, so the exact code still works on the next line.
    EXPECT_EQ(Send(1606, OvgU32(handle) + OvgText("gridgb")).status, KT_ERR_DCP_SET_NOT_OPEN);
    EXPECT_EQ(Send(1606, OvgU32(handle) + OvgText("GRIDGB")).status, KT_OK);
}

TEST_F(DcpGlueCases, SetCodeOfTwelveCharactersIsCutToNine) {
    UseSpecification("OVFiles=gridgbxyz\n");
    // The set's own code must be nine characters long for the cut to show: GRIDGBXYZABC loses ABC
    // and then matches this file.
    WriteOvd(GridSet("GRIDGBXYZ", "Long code"), "gridgbxyz.ovd");
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(Send(1605, OvgU32(handle) + OvgText("GRIDGBXYZABC")).status, KT_OK);
    // Closing by the nine-character code proves which set the longer one opened.
    EXPECT_EQ(Send(1606, OvgU32(handle) + OvgText("GRIDGBXYZ")).status, KT_OK);
}

TEST_F(DcpGlueCases, OnlySetsTheListGivesAreOpened) {
    // gridlnk.ovd is listed only as the file a suppression set links to;
    // gridoff.ovd exists but is named by nothing.
    UseSpecification("OVFiles=gridgb,gone\nOtherADS=supa\n[supa]\nSuppressionRuleCount=1\nOVSetLink=GridLnk\n"
                     "LinkFieldCount=1\nLinkField1=CODE:S\nSuppressionRule1=S=Y\n");
    WriteOvd(GridSet("GRIDLNK", "Linked"), "gridlnk.ovd");
    WriteOvd(GridSet("GRIDOFF", "Off the list"), "gridoff.ovd");
    const uint32_t handle = CreateHandle();
    struct Case {
        const char *code;
        StatusCode status;
    };
    const Case cases[] = {
        {"gridoff", KT_ERR_DCP_TRANSACTION},     // exists, not listed
        {"gone", KT_ERR_DCP_TRANSACTION},        // listed, no file
        {"supa", KT_ERR_DCP_TRANSACTION},        // a store, not a set file
        {"../gridgb", KT_ERR_DCP_TRANSACTION},   // not written plainly
        {"gridgb.ovd", KT_ERR_DCP_TRANSACTION},  // not written plainly
        {"$gridgb", KT_ERR_DCP_TRANSACTION},
        {"", KT_ERR_DCP_TRANSACTION},
        {"GRIDLNK", KT_OK},                      // any case of the linked name
        {"GridGB", KT_OK},
    };
    // The refusals come first on the same handle, so the two opens at the end also show that a
    // failed open does no harm to later ones.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Send(1605, OvgU32(handle) + OvgText(c.code)).status, c.status);
    }
    // Only the two sets opened answer a lookup.
    const std::string body = Send(1607, DgcLookupOn(handle, 2), 3).Body();
    ASSERT_GE(body.size(), 4u);
    // The body starts with the number of results, one for each open set even when it finds no
    // item, so 2 means that none of the refused codes left a set open.
    EXPECT_EQ(body.substr(0, 4), OvgU32(2));
}

TEST_F(DcpGlueCases, IncompleteSuppressionSetsFailTheWholeList) {
    // The rule count must not be zero: a store without rules is left out of the list, and its
    // faults would never be noticed.
    const std::string head = "OVFiles=gridgb\nOtherADS=supa\n[supa]\nSuppressionRuleCount=1\n";
    struct Case {
        const char *name;
        std::string keys;
    };
    // Each case lacks one thing. In the subset name case, a line starting with + continues the
    // value above it, so there are two codes, A and B, but only the name Alpha.
    const Case cases[] = {
        {"no name without a link", head + "LinkFieldCount=1\nLinkField1=CODE:S\nSuppressionRule1=S\n"},
        {"no link fields", head + "OVSetName=N\nLinkFieldCount=0\nSuppressionRule1=S\n"},
        {"link field missing", head + "OVSetName=N\nLinkFieldCount=2\nLinkField1=CODE:S\nSuppressionRule1=S\n"},
        {"subset codes missing", head + "OVSetName=N\nLinkFieldCount=1\nLinkField1=CODE:S\nSubsetOVFile=subs\n"
                                        "SuppressionRule1=S\n"},
        {"subset name missing", head + "OVSetName=N\nLinkFieldCount=1\nLinkField1=CODE:S\nSubsetOVFile=subs\n"
                                       "SuppressionSubsetCodes=A\n+B\nSuppressionSubsetNames=Alpha\nSuppressionRule1=S\n"},
        {"rule missing", head + "OVSetName=N\nLinkFieldCount=1\nLinkField1=CODE:S\n"},
        {"rule empty", head + "OVSetName=N\nLinkFieldCount=1\nLinkField1=CODE:S\nSuppressionRule1=\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseSpecification(c.keys);
        const uint32_t handle = CreateHandle();
        const Exchange list = Send(1604, OvgU32(handle), 1);
        EXPECT_EQ(list.status, KT_ERR_DCP_NO_PLUGIN);
        EXPECT_TRUE(list.replies.empty());
        // The short form has no suppression sets.
        EXPECT_EQ(DgcListedCodes(Send(1604, OvgU32(handle), 0).Body(), false), std::vector<std::string>{"GRIDGB"});
        // The refused list did not spoil the handle: it answered the short form and can still be
        // destroyed before the next specification is written.
        EXPECT_EQ(Send(1603, OvgU32(handle)).status, KT_OK);
    }
}

TEST_F(DcpGlueCases, SubsetTableTakesEveryLine) {
    std::string codes = "SuppressionSubsetCodes=C1\n";
    std::string names = "SuppressionSubsetNames=Name 1\n";
    DgcBytes expected = OvgText("subs") + OvgU16(12) + OvgText("C1") + OvgText("Name 1");
    // Starts at 2 because the first entry shares its line with the key; the other eleven are
    // continuation lines. Codes, names and expected bytes grow together so that their order must
    // match too.
    for (int i = 2; i <= 12; ++i) {
        codes += "+C" + std::to_string(i) + "\n";
        names += "+Name " + std::to_string(i) + "\n";
        expected += OvgText("C" + std::to_string(i)) + OvgText("Name " + std::to_string(i));
    }
    // With no OVFiles key, supa is the only set, and the whole body can be compared.
    UseSpecification("OtherADS=supa\n[supa]\nSuppressionRuleCount=1\nOVSetName=Twelve\nLinkFieldCount=1\n"
                     "LinkField1=CODE:S\nSubsetOVFile=subs\n" + codes + names + "SuppressionRule1=S=Y\n");
    const uint32_t handle = CreateHandle();
    const Exchange list = Send(1604, OvgU32(handle), 1);
    ASSERT_EQ(list.status, KT_OK);
    // Set count, code, name and third text, then the one field. Its source is 1, as for link
    // fields; fields taken from a data file have 0.
    const DgcBytes head = OvgU32(1) + OvgText("supa") + OvgText("Twelve") + OvgText("supa") + OvgU32(1) +
                          OvgText("S") + OvgText("") + OvgU32(0) + OvgU32(0) + OvgText("") + OvgU16(1);
    EXPECT_EQ(list.Body(), head + expected + OvgU16(1) + OvgText("S=Y"));
}

TEST_F(DcpGlueCases, SuppressionSetLinkedToAMissingFileIsLeftOut) {
    // Complete, or with nothing but its rule count and link: either way the
    // store is skipped without reading the rest of its description.
    for (const char *supa : {"LinkFieldCount=1\nLinkField1=CODE:S\nSuppressionRule1=S\n", ""}) {
        SCOPED_TRACE(supa);
        // The std::string is needed at the front because two char pointers cannot be added. supb
        // comes after the skipped store to show that the list carries on past it.
        UseSpecification(std::string("OVFiles=gridgb\nOtherADS=supa,supb\n[supa]\nSuppressionRuleCount=1\n"
                                     "OVSetLink=gone\n") +
                         supa +
                         "[supb]\nSuppressionRuleCount=1\nOVSetName=B\nLinkFieldCount=1\nLinkField1=CODE:B\n"
                         "SuppressionRule1=B\n");
        const uint32_t handle = CreateHandle();
        // With the empty variant supa has neither link fields nor a rule, which would fail the
        // whole list if its file were present; Listed also checks that the status is KT_OK.
        EXPECT_EQ(Listed(handle), (std::vector<std::string>{"GRIDGB", "supb"}));
    }
}

}  // namespace
}  // namespace kt::test
