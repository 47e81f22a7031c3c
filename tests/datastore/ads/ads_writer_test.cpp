// The additional data set writer against bytes worked out by hand, and its
// refusals of what the format cannot hold.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "datastore/ads/store_ads.h"
#include "kt_lld.h"
#include "support/writers/ads_writer.h"

namespace {

using kt::test::AdsWriter;
using kt::test::DictionaryWriter;

// A set of one block below main-tree position 5: person SMITH (level 0)
// with one child, an ancillary object (explicit code 12) tagged NOTE.
std::vector<uint8_t> GoldenSet() {
    DictionaryWriter main;
    AdsWriter ads(main);
    ads.SetKept(0x01020304);
    ads.SetFlags(0x1234);
    ads.SetHeaderBlock({'T', 0, 0xab});
    ads.EmbedDictionary(false);
    ads.SetIndexFanout(1);
    ads.SetDeltaTables({{1, 0b0, 8, 0}, {1, 0b1, 8, 0x80000000u}}, {{0, 0, 8, 0}});
    auto smith = ads.Below(5).Child(KT_OBJ_PERSON).Level(0).ExplicitLastNext().Tag(0, {"SMITH"});
    smith.Child(kt::store::kObjAncillary).ExplicitCode().Tag(0, {"NOTE"});
    return ads.Build();
}

TEST(AdsWriterGolden, WritesTheLayoutWorkedOutByHand) {
    // Offsets: header 30, header block 3 -> H = 33; position table 4 + 2 x 13
    // and offset table 4 + 13 -> the top index block at 80 (47 from H), 13
    // bytes; its child block at 93 (60 from H), 3 bytes; the child-set table
    // at Q = 96, 12 bytes; the data area at D = 108, 8 bytes, ending at 116.
    //
    // Top block (98 bits): a skip entry: offset delta 0 (8 bits, the only
    // row has no prefix), position delta 0x80000005 (row "1", base
    // 0x80000000, payload 00000101: bit 31 says a child block follows), child
    // block 0xffffffff (32 ones: none). Then the group entry: offset delta 0,
    // position delta 0x80000000 ("1" 00000000), child block 60 (32 bits).
    //   00000000 1 00000101 1x32 00000000 1 00000000 0x24 00111100, then 00 pad
    // Child block (17 bits): offset delta 0, position delta 0 ("0" 00000000):
    // both 0, the last entry: the block [0, 8) below position 5.
    //
    // Child-set table: one entry, width 0, value 0, one value: code 11.
    //
    // SMITH (27 bits): 111111 (level 0), 1100 000001 (next offset 4 = 3 +
    // 1), no selector bits, then the tag stream: 1 (separator: ends the
    // stream) 1 000000000 (set word 0).
    // The ancillary object (27 bits): 111100 (explicit code), 00 (last
    // child), 00001100 (code 12), 1 1 000000001 (set word 1).
    const std::vector<uint8_t> expected = {
        // header: kept, H, Q, D, T, data end, ancillary flag, flags word
        0x04, 0x03, 0x02, 0x01, 0x21, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x6c, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12,
        // header block
        0x54, 0x00, 0xab,
        // position delta table: 2 rows
        0x02, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
        // offset delta table: 1 row
        0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // top index block
        0x00, 0x82, 0xff, 0xff, 0xff, 0xff, 0x80, 0x40, 0x00, 0x00, 0x00, 0x0f, 0x00,
        // child index block
        0x00, 0x00, 0x00,
        // child-set table
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0b, 0x00,
        // data area: SMITH, its ancillary object
        0xff, 0x01, 0xc0, 0x00, 0xf0, 0x0c, 0xc0, 0x20,
    };
    EXPECT_EQ(GoldenSet(), expected);
}

TEST(AdsWriterGolden, RefusesWhatTheFormatCannotHold) {
    DictionaryWriter main;
    struct Case {
        const char *what;
        void (*build)(AdsWriter &ads);
    };
    const Case cases[] = {
        {"a next offset of 1", [](AdsWriter &ads) {
             // A null child of one byte is a children area of length 1.
             auto parent = ads.Below(1).Child(KT_OBJ_NULL).ExplicitLastNext();
             parent.Child(KT_OBJ_NULL);
         }},
        {"a block without objects", [](AdsWriter &ads) { ads.Below(1); }},
        {"a level above 7", [](AdsWriter &ads) { ads.Below(1).Child(KT_OBJ_PERSON).Level(8); }},
        {"a root object", [](AdsWriter &ads) { ads.Below(1).Child(KT_OBJ_ROOT); }},
        {"a shadowed delta row", [](AdsWriter &ads) {
             // The first block's length (above 3) needs row 1, whose prefix
             // row 0 takes.
             ads.SetDeltaTables({{1, 0b0, 8, 0}, {1, 0b1, 31, 0x80000000u}}, {{1, 0b1, 2, 0}, {2, 0b10, 8, 0}});
             ads.Below(0).Child(KT_OBJ_PERSON).Tag(0, {"A"}).Ancillary({1, 2, 3, 4, 5});
             ads.Below(0).Child(KT_OBJ_NULL);
         }},
    };
    for (const Case &c : cases) {
        AdsWriter ads(main);
        EXPECT_THROW(
            {
                c.build(ads);
                ads.Build();
            },
            std::logic_error)
            << c.what;
    }
}

}  // namespace
