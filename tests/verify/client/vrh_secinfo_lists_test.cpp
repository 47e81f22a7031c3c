// The secondary-information word lists: creation (and its failure when
// memory runs out), the first-word order of the complete list, and how
// ClassifyItems reads the lists: entries that name no definition, entries
// of a peer's odd forms, and entries that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_secinfo.h"
#include "support/kernel_fixture.h"
#include "kernel/memory/kt_list_internal.h"
#include "support/list_lock_fault.h"
#include "support/memory_fixture.h"
#include "support/engine/vrh_secinfo_fixture.h"
#include "verify/client/support/vrh_secinfo_lists.h"

namespace {

using kt::test::SecInfoListsHolder;

std::string NewestSecInfoError() {
    const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    return text != nullptr ? text : "";
}

// The types of the items of one classified line.
std::vector<int> SecInfoItemTypes(const SecInfoLine &line) {
    std::vector<int> types;
    for (uint32_t n = 0; n < line.byItemCount; ++n) types.push_back(line.atItems[n].byType);
    return types;
}

class SecInfoLists : public kt::test::KernelTest {};

TEST_F(SecInfoLists, CompleteListOrdersByFirstWordIgnoringCase) {
    struct Case {
        const char *key;
        const char *entry;
        int sign;
    };
    const Case cases[] = {
        {"   FLAT", "0  FLAT", 0},
        {"   flat 3", "0  FLAT", 0},            // what follows the first word does not count
        {"   FLAT\t3", "7  FLAT", 0},           // any white space ends a word; the index does not count
        {"   GROUND 2", "2  GROUND FLOOR", 0},  // first words only
        {"   GROUND", "2  GROUND FLOOR", 0},
        {"   FLATS", "0  FLAT", 1},
        {"   FLA", "0  FLAT", -1},
        {"   FLAT-3", "0  FLAT", 1},            // '-' is part of the word
        {"   FLAT", "0  UNIT", -1},
        {"   X", "4", 1},                       // an entry shorter than its index: an empty word
        {"   X", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " | " + c.entry);
        const int result = kt::vrh::SecInfoWordCompare(c.key, c.entry, nullptr);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

TEST_F(SecInfoLists, CreatedEmptyTheCompleteOneSorted) {
    SecInfoListsHolder lists;
    ASSERT_EQ(lists.status(), KT_OK);
    uint64_t full = 1, complete = 1;
    KTListEntries(lists.full(), &full);
    KTListEntries(lists.complete(), &complete);
    EXPECT_EQ(full, 0u);
    EXPECT_EQ(complete, 0u);
    for (const char *text : {"1  UNIT", "0  FLOOR", "2  level", "3  GROUND FLOOR"}) ASSERT_EQ(lists.AddComplete(text), KT_OK);
    for (const char *text : {"FNUNIT", "LNFLOOR"}) ASSERT_EQ(lists.AddFull(text), KT_OK);
    std::vector<std::string> order;
    for (uint64_t n = 0; n < 4; ++n) order.emplace_back(static_cast<const char *>(KTListLock(lists.complete(), n)) + 3);
    EXPECT_EQ(order, (std::vector<std::string>{"FLOOR", "GROUND FLOOR", "level", "UNIT"}));
    EXPECT_STREQ(static_cast<const char *>(KTListLock(lists.full(), 1)), "LNFLOOR");  // kept in order of adding
}

// A complete-list entry is a designator only when its index characters
// name a full-list entry of kind F or L and class N, S or O; otherwise the
// word is read like any other.
TEST_F(SecInfoLists, EntriesThatNameNoDefinitionAreNotFound) {
    struct Case {
        const char *name;
        std::vector<std::string> full;
        std::vector<std::string> complete;
        int type;  // the item type of the text "FLAT 3"'s first word
    };
    const Case cases[] = {
        {"sound", {"FNFLAT"}, {"0  FLAT"}, KT_SECINFO_ITEM_DESIGNATOR},
        {"two digits", {"LNA", "LNB", "LNC", "LND", "LNE", "LNF", "LNG", "LNH", "LNI", "LNJ", "LNK", "FNFLAT"},
         {"11 FLAT"}, KT_SECINFO_ITEM_DESIGNATOR},
        {"index past the list", {"FNFLAT", "LNFLOOR"}, {"2  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"far past the list", {"FNFLAT"}, {"999FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"no digit", {"FNFLAT"}, {"x  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"blank first", {"FNFLAT"}, {" 0 FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"digit after a blank", {"FNFLAT"}, {"0 1FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"kind in lower case", {"fnFLAT"}, {"0  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"unknown kind", {"QNFLAT"}, {"0  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"unknown class", {"FXFLAT"}, {"0  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"definition without class", {"F"}, {"0  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"empty definition", {""}, {"0  FLAT"}, KT_SECINFO_ITEM_OTHER},
        {"short entries beside", {"FNFLAT"}, {"0", "", "0  FLAT", "1"}, KT_SECINFO_ITEM_DESIGNATOR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SecInfoListsHolder lists;
        ASSERT_EQ(lists.status(), KT_OK);
        for (const std::string &text : c.full) ASSERT_EQ(lists.AddFull(text), KT_OK);
        for (const std::string &text : c.complete) ASSERT_EQ(lists.AddComplete(text), KT_OK);
        SecInfoLine line{};
        ASSERT_EQ(ClassifyItems(lists.full(), lists.complete(), "", "", "", &line, "FLAT 3", 0), KT_OK);
        ASSERT_EQ(line.byItemCount, 2u);
        EXPECT_EQ(line.atItems[0].byType, c.type);
        EXPECT_EQ(line.atItems[1].byType, KT_SECINFO_ITEM_NUMBER);
    }
}

// The definition byte keeps the low 8 bits of the full-list index.
TEST_F(SecInfoLists, DefinitionByteIsTheLowByteOfTheIndex) {
    SecInfoListsHolder lists;
    ASSERT_EQ(lists.status(), KT_OK);
    for (int n = 0; n < 300; ++n) ASSERT_EQ(lists.AddFull(n == 257 ? "LSMEZZANINE" : "FNPAD"), KT_OK);
    ASSERT_EQ(lists.AddComplete("257MEZZANINE"), KT_OK);
    SecInfoLine line{};
    ASSERT_EQ(ClassifyItems(lists.full(), lists.complete(), "", "", "", &line, "mezzanine", 0), KT_OK);
    ASSERT_EQ(line.byItemCount, 1u);
    EXPECT_EQ(line.atItems[0].byType, KT_SECINFO_ITEM_DESIGNATOR);
    EXPECT_EQ(line.atItems[0].byDefinition, 1u);
    EXPECT_EQ(line.atItems[0].byKind, KT_SECINFO_KIND_LEVEL);
    EXPECT_EQ(line.atItems[0].byClass, KT_SECINFO_CLASS_SINGLE);
}

// An entry that cannot be read ends the line with the list's detail; the
// items stored before it stay.
TEST_F(SecInfoLists, UnreadableEntriesEndTheLineKeepingEarlierItems) {
    SecInfoListsHolder lists;
    ASSERT_EQ(lists.status(), KT_OK);
    ASSERT_EQ(kt::test::AddSampleSecInfoDefinitions(lists), KT_OK);
    const char *text = "5 UNIT 3";

    {
        kt::test::ListLockFault fault(lists.completeSlot(), kt::test::ListLockFault::kEvery,
                                      {&kt::vrh::SecInfoWordCompare, KT_OK});
        SecInfoLine line{};
        EXPECT_EQ(ClassifyItems(lists.full(), lists.complete(), "", "", "", &line, text, 0), KT_ERR_INDEX_PAST_END);
        EXPECT_NE(NewestSecInfoError().find("VRH: Couldn't get complete secondary info list entry"), std::string::npos)
            << NewestSecInfoError();
        EXPECT_EQ(SecInfoItemTypes(line), std::vector<int>{KT_SECINFO_ITEM_NUMBER});
    }
    {
        kt::test::ListLockFault fault(lists.completeSlot(), kt::test::ListLockFault::kEvery,
                                      {&kt::vrh::SecInfoWordCompare, KT_ERR_NO_MEMORY});  // the search itself fails
        SecInfoLine line{};
        EXPECT_EQ(ClassifyItems(lists.full(), lists.complete(), "", "", "", &line, text, 0), KT_ERR_NO_MEMORY);
        EXPECT_EQ(line.byItemCount, 1u);
    }
    {
        kt::test::ListLockFault fault(lists.fullSlot(), 0);
        SecInfoLine line{};
        EXPECT_EQ(ClassifyItems(lists.full(), lists.complete(), "", "", "", &line, text, 0), KT_ERR_INDEX_PAST_END);
        EXPECT_NE(NewestSecInfoError().find("VRH: Couldn't get full secondary info list entry"), std::string::npos)
            << NewestSecInfoError();
        EXPECT_EQ(line.byItemCount, 1u);
    }
}

// With less and less memory: each failure answers -1001 with the text of
// the list that could not be made, gives back no list and leaks nothing.
class SecInfoListsSqueeze : public kt::test::LimitedMemoryTest<1000000> {};

TEST_F(SecInfoListsSqueeze, FailedCreationsAnswerTheirListAndLeaveNothing) {
    bool completeFailed = false, fullFailed = false, created = false;
    for (uint64_t room = 0; room < 4096 && !created; room += 8) {
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        HLIST full = reinterpret_cast<HLIST>(&room), complete = reinterpret_cast<HLIST>(&room);
        const StatusCode status = CreateSecInfoLists(&full, &complete);
        if (status == KT_OK) {
            created = true;
            EXPECT_NE(full, nullptr);
            EXPECT_NE(complete, nullptr);
            KTListDelete(full);
            KTListDelete(complete);
        } else {
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(full, nullptr);
            EXPECT_EQ(complete, nullptr);
            const std::string error = NewestSecInfoError();
            completeFailed |= error.find("VRH: Couldn't create complete secondary info list") != std::string::npos;
            fullFailed |= error.find("VRH: Couldn't create full secondary info list") != std::string::npos;
        }
        KTFreeFixed(filler);
        EXPECT_EQ(kt::test::Usage().qwDataCount, blocks) << room;
    }
    EXPECT_TRUE(completeFailed);
    EXPECT_TRUE(fullFailed);
    EXPECT_TRUE(created);
}

}  // namespace
