// PO box contents: box numbers of both widths as the tag number, the word
// with its alias forms under the box number, and the statuses of broken
// contents and of memory running out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/bit_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::CacheObject;
using kt::test::DictionaryWriter;
using kt::test::TagPairs;
using kt::test::TreeWriter;
using kt::test::TreeWord;

// The tests build a tree and a dictionary with the writers, open both through OpenBuilt and then
// decode objects by position. Loads that must succeed go through LoadPathOk; the failure tests
// call CreatePOBoxFromData directly, because there the status itself is the result to check.
class TreePoBox : public kt::test::TreeTest {};

TEST_F(TreePoBox, BoxNumberAndWordMakeTheTag) {
    DictionaryWriter dict;
    // The box number takes the place of the tag number in the alias key, so box 7 finds the first
    // two forms and not the one for box 8. The flags then decide: 0x11 uses the form when no word
    // comes before and joins it by byte 5, while 0x08 asks for a word joined by 5 before it, which
    // the single box word does not have.
    dict.AddAlias(KT_OBJ_POBOX, 0, 7, "BOX", 0x11, "PB");
    dict.AddAlias(KT_OBJ_POBOX, 0, 7, "BOX", 0x08, "NOT AFTER NOTHING");
    dict.AddAlias(KT_OBJ_POBOX, 0, 8, "BOX", 0x01, "OTHER BOX NUMBER");
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    // 31 is the largest number that five bits hold and 32 the first that needs the wider form;
    // 8191 fills thirteen bits. The empty word still yields a tag, with empty text.
    const std::pair<TreeWriter::Node, TagPairs> cases[] = {
        {street.Child(KT_OBJ_POBOX).PoBox(0, "BOX"), {{0, "BOX"}}},
        {street.Child(KT_OBJ_POBOX).PoBox(31, "BOX"), {{31, "BOX"}}},
        {street.Child(KT_OBJ_POBOX).PoBox(32, "BOX"), {{32, "BOX"}}},
        {street.Child(KT_OBJ_POBOX).PoBox(8191, "BOX"), {{8191, "BOX"}}},
        {street.Child(KT_OBJ_POBOX).PoBox(7, "BOX"), {{7, "BOX\x05PB"}}},
        {street.Child(KT_OBJ_POBOX).PoBox(9, TreeWord::Empty()), {{9, ""}}},
        {street.Child(KT_OBJ_POBOX).PoBox(10, tree.DirectWord("DIRECT")), {{10, "DIRECT"}}},
    };
    OpenBuilt(tree, dict);
    for (const auto &[node, tags] : cases) {
        SCOPED_TRACE(node.Position());
        CacheObject *object = LoadPathOk(node.Position());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), tags);
        EXPECT_EQ(object->ptTag[0].wMatchNum, 0xffffu);
        EXPECT_EQ(object->dwFlags, 0u);
    }
}

TEST_F(TreePoBox, BrokenContentsGiveTheirStatus) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    // The dictionary was given no words, so word number 300 cannot be found in it.
    auto unreadable = tree.Root().Child(KT_OBJ_POBOX).PoBox(3, TreeWord::Raw(0, 300));
    auto ancillary = tree.Root().Child(KT_OBJ_POBOX).PoBox(3, TreeWord::Raw(8, 0));
    OpenBuilt(tree, dict);
    for (const TreeWriter::Node &node : {unreadable, ancillary}) {
        CacheObject *object = nullptr;
        ASSERT_EQ(kt::store::CreateCacheObject(&object, &store_.Instance(), node.Position()), KT_OK);
        EXPECT_EQ(kt::store::CreatePOBoxFromData(object, &store_.Instance()), KT_ERR_LL2_BAD_WORD);
        EXPECT_EQ(object->ptTag, nullptr);
        // The object was created by the test and not by a load, so the test has to destroy it,
        // also after a failed decode.
        kt::store::DestroyCacheObject(&store_.Instance(), object);
    }

    // Contents cut inside the word code: a box number and two bits.
    const std::vector<uint8_t> bytes = kt::test::BitsToBytes("1 00011 01");
    // The single byte reads as 1 for the narrow form, 00011 for box 3 and 01 as the start of a
    // word code that has no further bytes. The object only borrows the vector's bytes, so the
    // vector must outlive it.
    CacheObject cut;
    cut.wObjectCode = KT_OBJ_POBOX;
    cut.pbyData = bytes.data();
    cut.qwDataAvail = bytes.size();
    cut.ptDict = &store_.Dictionary();
    EXPECT_EQ(kt::store::CreatePOBoxFromData(&cut, &store_.Instance()), KT_ERR_LL2_INCONSISTENT);
    EXPECT_EQ(cut.ptTag, nullptr);
}

TEST_F(TreePoBox, MemoryRunningOutIsReportedWithItsName) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto box = tree.Root().Child(KT_OBJ_POBOX).PoBox(3, "BOX");
    OpenBuilt(tree, dict);
    CacheObject *object = nullptr;
    ASSERT_EQ(kt::store::CreateCacheObject(&object, &store_.Instance(), box.Position()), KT_OK);
    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    const uint64_t saved = gdwMaxMemBytes;
    // With the limit set to what is already in use, the next counted allocation inside the decoder
    // must fail.
    gdwMaxMemBytes = gdwUsedMemBytes;
    const StatusCode status = kt::store::CreatePOBoxFromData(object, &store_.Instance());
    // The limit is global, so it goes back before the checks; a failing check would otherwise
    // leave later tests without memory.
    gdwMaxMemBytes = saved;
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(object->ptTag, nullptr);
    const char *newest = LowErrorLogGet(0, 0);
    ASSERT_NE(newest, nullptr);
    // The warm-up entry is in the history too, so finding the function's name in the newest entry
    // shows that the decoder made an entry of its own.
    EXPECT_NE(std::string(newest).find("CreatePOBoxFromData"), std::string::npos) << newest;
    kt::store::DestroyCacheObject(&store_.Instance(), object);
}

}  // namespace
