// Tag streams into tags: joins by the bytes 5 and 11, skipped tag numbers,
// empty and direct words, descriptors between words, the premise flag,
// alias forms by their flags, and the statuses of broken streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "kt_status_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::CacheObject;
using kt::test::DictionaryWriter;
using kt::test::StreamItem;
using kt::test::TagPairs;
using kt::test::TreeWriter;
using kt::test::TreeWord;

// The streams are checked in two ways: the good ones through a load that must succeed, the broken
// ones through DecodeObjectContents, whose status is compared. Alias tests load by path, since the
// level of a street is part of the alias key.
class TreeTags : public kt::test::TreeTest {};

// Separators as the cases use them: 0 ends the stream, 1 ends the tag so that the next word
// belongs to the next tag number, 2 joins the next word by byte 5 and 4 joins it by byte 11.
struct StreamCase {
    const char *what;
    // Items by a compact notation: word text and separator; "" with
    // separator 3 is a skip, "~" the empty word, "@" + text a direct word,
    // "#" a descriptor.
    std::vector<std::pair<std::string, uint32_t>> items;
    TagPairs tags;
};

// Turns one entry of the compact notation into a stream item. The separator is tested first,
// because a skip has an empty text that would otherwise be entered as a word. Words go into the
// dictionary here, so this has to run before OpenBuilt.
StreamItem ItemFor(TreeWriter &tree, const std::pair<std::string, uint32_t> &item) {
    const auto &[text, separator] = item;
    if (separator == 3) return StreamItem::Skip();
    if (text == "~") return StreamItem::Word(TreeWord::Empty(), separator);
    if (text == "#") return StreamItem::Descriptor(KT_OBJ_PREMISE, 0, 4, separator);
    if (text[0] == '@') return StreamItem::Word(tree.DirectWord(text.substr(1)), separator);
    return StreamItem::Word(tree.Word(text), separator);
}

TEST_F(TreeTags, StreamsGiveTheirTags) {
    // In "tags 0 and 3" the separator 1 behind A moves on to tag 1, and two skips move on to 3. A
    // descriptor neither starts a tag nor counts as one, and its own separator does not replace
    // that of the word before: A with 2, a descriptor with 4, then B gives a join by 5. Some
    // literals are split because a hex escape swallows all hex digits behind it: "\x05B" would be
    // the one byte 0x5B.
    const StreamCase cases[] = {
        {"one word", {{"LONDON", 0}}, {{0, "LONDON"}}},
        {"joined by 5", {{"HIGH", 2}, {"STREET", 0}}, {{0, "HIGH\x05STREET"}}},
        {"joined by 11", {{"HIGH", 4}, {"STREET", 0}}, {{0, "HIGH\x0bSTREET"}}},
        {"a skip before the only word", {{"", 3}, {"A", 0}}, {{1, "A"}}},
        {"tags 0 and 3", {{"A", 1}, {"", 3}, {"", 3}, {"B", 0}}, {{0, "A"}, {3, "B"}}},
        {"three words, mixed joins", {{"A", 2}, {"B", 4}, {"C", 1}, {"D", 0}}, {{0, "A\x05" "B\x0b" "C"}, {1, "D"}}},
        {"empty word joined", {{"A", 2}, {"~", 0}}, {{0, "A\x05"}}},
        {"direct word", {{"@DIRECT", 1}, {"X", 0}}, {{0, "DIRECT"}, {1, "X"}}},
        {"descriptors between words", {{"#", 1}, {"A", 2}, {"#", 4}, {"B", 0}}, {{0, "A\x05" "B"}}},
        {"descriptor ends the stream", {{"A", 1}, {"B", 1}, {"#", 0}}, {{0, "A"}, {1, "B"}}},
        {"space within a word", {{"ST\x11JOHN", 0}}, {{0, "ST\x11JOHN"}}},
    };
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"S"});
    std::vector<TreeWriter::Node> nodes;
    for (const StreamCase &c : cases) {
        std::vector<StreamItem> items;
        for (const auto &item : c.items) items.push_back(ItemFor(tree, item));
        // One node per case in the same order, so the index links both lists when the results are
        // checked.
        nodes.push_back(street.Child(KT_OBJ_PLACE).Stream(items));
    }
    OpenBuilt(tree, dict);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        CacheObject *object = LoadOk(nodes[i].Position());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), cases[i].tags);
        for (uint32_t t = 0; t < object->wTagCount; ++t) EXPECT_EQ(object->ptTag[t].wMatchNum, 0xffffu);
        EXPECT_EQ(object->dwFlags, 0u);
    }
}

TEST_F(TreeTags, APremiseWhoseOnlyTagIsEmptyIsFlagged) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"S"});
    // The flag depends on the premise having a single tag with empty text, whatever its number:
    // tag 2 alone counts as well as tag 0. An empty tag beside a filled one does not set it, nor
    // does an empty tag of an organisation.
    const auto flagged = street.Child(KT_OBJ_PREMISE).EmptyTag(0);
    const auto skipped = street.Child(KT_OBJ_PREMISE).EmptyTag(2);
    const auto second = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"}).EmptyTag(1);
    const auto named = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    const auto organisation = street.Child(KT_OBJ_ORGANISATION).EmptyTag(0);
    OpenBuilt(tree, dict);
    const std::pair<TreeWriter::Node, uint32_t> expected[] = {
        {flagged, kt::store::kPremiseEmptyTag}, {skipped, kt::store::kPremiseEmptyTag}, {second, 0}, {named, 0},
        {organisation, 0}};
    for (const auto &[node, flags] : expected) {
        SCOPED_TRACE(node.Position());
        CacheObject *object = LoadOk(node.Position());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->dwFlags, flags);
    }
}

struct AliasCase {
    const char *what;
    uint32_t flags;
    uint32_t previous;  // separator of the word before ROAD: 0xffff none, 2 or 4
    const char *text;   // the tag's text
};

// ROAD has one alias form "RD" for a street at level 1, tag 0; the street
// lies below another street so that its level is 1.
TEST_F(TreeTags, AliasFormsFollowTheirFlags) {
    // Bit 0 joins the form by 5 instead of 11, and bit 1 repeats the join that stands before the
    // word. Bits 2, 3 and 4 limit the use to a word after 11, after 5 or with none before it;
    // several set bits allow several places, and with none of them set the form fits anywhere. So
    // 0x18 after 5 is used through bit 3 and, lacking bit 0, is joined by 11.
    const AliasCase cases[] = {
        {"plain: behind 11", 0x00, 0xffff, "ROAD\x0bRD"},
        {"bit 0: behind 5", 0x01, 0xffff, "ROAD\x05RD"},
        {"bit 1 after 5: behind 5", 0x02, 2, "OLD\x05ROAD\x05RD"},
        {"bit 1 after 11: behind 11", 0x02, 4, "OLD\x0bROAD\x0bRD"},
        {"bit 2 after 11: used", 0x04, 4, "OLD\x0bROAD\x0bRD"},
        {"bit 2 after 5: not used", 0x04, 2, "OLD\x05ROAD"},
        {"bit 3 after 5: used", 0x09, 2, "OLD\x05ROAD\x05RD"},
        {"bit 3 alone: not used", 0x08, 0xffff, "ROAD"},
        {"bit 4 alone: used", 0x10, 0xffff, "ROAD\x0bRD"},
        {"bit 4 after 5: not used", 0x10, 2, "OLD\x05ROAD"},
        {"bits 3 and 4 after 5: used", 0x18, 2, "OLD\x05ROAD\x0bRD"},
    };
    for (const AliasCase &c : cases) {
        SCOPED_TRACE(c.what);
        DictionaryWriter dict;
        dict.AddAlias(KT_OBJ_STREET, 1, 0, "ROAD", c.flags, "RD");
        // Two decoys with the right word but another level or tag number. Their flags set no
        // condition on the place, so a lookup that ignored part of the key would put LEVEL0 or
        // TAG1 into the text.
        dict.AddAlias(KT_OBJ_STREET, 0, 0, "ROAD", 0x01, "LEVEL0");
        dict.AddAlias(KT_OBJ_STREET, 1, 1, "ROAD", 0x01, "TAG1");
        TreeWriter tree(dict);
        auto outer = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"OUTER"});
        const auto inner =
            c.previous == 0xffff
                ? outer.Child(KT_OBJ_STREET).Tag(0, {"ROAD"})
                : outer.Child(KT_OBJ_STREET)
                      .Tag(0, {"OLD", "ROAD"}, c.previous == 2 ? kt::test::Join::Byte5 : kt::test::Join::Byte11);
        OpenBuilt(tree, dict);
        CacheObject *object = LoadPathOk(inner.Position());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), (TagPairs{{0, c.text}}));
        // The fixture has one store for all cases, so it is closed before the next case opens its
        // own tree. The loaded object is not used after this.
        store_.Close();
    }
}

TEST_F(TreeTags, AliasKeysTakeLevelAndTagNumber) {
    DictionaryWriter dict;
    dict.AddAlias(KT_OBJ_STREET, 0, 0, "ROAD", 0x01, "L0");
    dict.AddAlias(KT_OBJ_STREET, 0, 1, "ROAD", 0x01, "T1");
    // Two forms under the same key must both be used, in this order. The PLACE form differs from
    // the first only in its object type and must not appear on the streets.
    dict.AddAlias(KT_OBJ_STREET, 1, 0, "ROAD", 0x01, "L1A");
    dict.AddAlias(KT_OBJ_STREET, 1, 0, "ROAD", 0x01, "L1B");
    dict.AddAlias(KT_OBJ_PLACE, 0, 0, "ROAD", 0x01, "PLACE");
    TreeWriter tree(dict);
    auto outer = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"ROAD"}).Tag(1, {"ROAD"});
    const auto inner = outer.Child(KT_OBJ_STREET).Tag(0, {"ROAD"});
    OpenBuilt(tree, dict);
    CacheObject *object = LoadPathOk(inner.Position());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), (TagPairs{{0, "ROAD\x05L1A\x05L1B"}}));
    // The outer street came in with the path. It has level 0, so its two tags find L0 and T1,
    // while the inner street at level 1 finds neither.
    const CacheObject *parent = object->ptParent;
    EXPECT_EQ(kt::test::TagList(parent->ptTag, parent->wTagCount),
              (TagPairs{{0, "ROAD\x05L0"}, {1, "ROAD\x05T1"}}));
}

struct BrokenCase {
    const char *what;
    std::vector<StreamItem> items;
    StatusCode status;
};

TEST_F(TreeTags, BrokenStreamsGiveTheirStatus) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const TreeWord a = tree.Word("A");
    // A join promises a further word, so neither a skip nor the end of the stream may follow it.
    // In "more words than tags counted" the second word has separator 2, but just a descriptor
    // comes behind it and ends the stream. A stream of descriptors alone has no word to make a tag
    // from.
    const BrokenCase cases[] = {
        {"skip after a word joined by 5", {StreamItem::Word(a, 2), StreamItem::Skip(), StreamItem::Word(a, 0)},
         KT_ERR_LL2_INCONSISTENT},
        {"skip after a word joined by 11", {StreamItem::Word(a, 4), StreamItem::Skip(), StreamItem::Word(a, 0)},
         KT_ERR_LL2_INCONSISTENT},
        {"descriptors only", {StreamItem::Descriptor(0, 0, 1, 1), StreamItem::Descriptor(0, 0, 1, 0)},
         KT_ERR_LL2_INCONSISTENT},
        {"more words than tags counted",
         {StreamItem::Word(a, 1), StreamItem::Word(a, 2), StreamItem::Descriptor(0, 0, 1, 0)},
         KT_ERR_LL2_INCONSISTENT},
        {"word number beyond the index", {StreamItem::Word(TreeWord::Raw(0, 400), 0)}, KT_ERR_LL2_BAD_WORD},
        {"direct word beyond the records", {StreamItem::Word(TreeWord::Raw(7, 100000), 0)}, KT_ERR_LL2_BAD_WORD},
        {"second word unreadable", {StreamItem::Word(a, 1), StreamItem::Word(TreeWord::Raw(1, 9), 0)},
         KT_ERR_LL2_BAD_WORD},
    };
    auto street = tree.Root().Child(KT_OBJ_STREET).Tag(0, {"S"});
    std::vector<TreeWriter::Node> nodes;
    for (const BrokenCase &c : cases) nodes.push_back(street.Child(KT_OBJ_PLACE).Stream(c.items));
    OpenBuilt(tree, dict);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        CacheObject *object = nullptr;
        ASSERT_EQ(kt::store::CreateCacheObject(&object, &store_.Instance(), nodes[i].Position()), KT_OK);
        EXPECT_EQ(kt::store::DecodeObjectContents(object, &store_.Instance()), cases[i].status);
        // Tags made before the fault must not stay behind: in "second word unreadable" the first
        // tag is already complete when the second word fails, and still the object must end with
        // no tags and a count of 0.
        EXPECT_EQ(object->ptTag, nullptr);
        EXPECT_EQ(object->wTagCount, 0u);
        kt::store::DestroyCacheObject(&store_.Instance(), object);
    }
}

}  // namespace
