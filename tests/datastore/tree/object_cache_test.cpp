// The object cache's compact index: delta encodings, the builder's entries,
// skip indexes over a large cache, lookups of cached and uncached positions,
// and lookups that meet damaged index bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_object_cache.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"

namespace {

using kt::store::DataCache;
using kt::store::ObjectCache;
using kt::store::ObjectCacheBuilder;

// Builds object caches from lists of positions and bytes, or from hand-written index bytes, and
// looks positions up in them. The builder takes objects in rising order, storing their bytes end
// to end and an entry of two deltas for each; finishing adds skip indexes when the position index
// is long. A lookup goes through the data cache, which must point to the object cache, and answers
// only for the exact start of an object. The codec test fixes the byte layout that the
// hand-written indexes rely on.
struct Placed {
    uint64_t position;
    std::vector<uint8_t> bytes;
};

// The bytes of object n: a pattern that differs between neighbours.
std::vector<uint8_t> ObjectBytes(uint64_t n, uint64_t length) {
    std::vector<uint8_t> bytes(length);
    // Only the low 8 bits are kept. The first byte is 1 for object 0 and 32 for object 1, so bytes
    // taken from a neighbour do not match.
    for (uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(n * 31 + i * 7 + 1);
    return bytes;
}

class ObjectCacheTest : public kt::test::KernelTest {
protected:
    // Both are freed because a test may fill the builder and never finish it.
    void TearDown() override {
        kt::store::FreeObjectCacheBuilder(&builder_);
        kt::store::FreeObjectCacheEntries(&cache_);
        KernelTest::TearDown();
    }

    // Adds objects in order and finishes the cache; the data cache answers
    // from it.
    void Build(const std::vector<Placed> &objects) {
        // The order of the list matters: the builder refuses a position that is not above the last
        // one.
        for (const Placed &object : objects) {
            ASSERT_EQ(kt::store::AddToObjectCache(&builder_, object.position, object.bytes.data(), object.bytes.size()),
                      KT_OK);
        }
        ASSERT_EQ(kt::store::FinishObjectCache(&cache_, &builder_), KT_OK);
        // The data cache only points to the fixture's cache; without this, lookups would have
        // nothing to search.
        data_.ptObjectCache = &cache_;
    }

    const uint8_t *Lookup(uint64_t position, uint64_t *available) {
        return kt::store::LookupObjectCache(&data_, position, available);
    }

    // Requires the exact length as well as the bytes, since a wrong offset in the following entry
    // would show first as a wrong length.
    void ExpectCached(const Placed &object) {
        uint64_t available = 0;
        const uint8_t *bytes = Lookup(object.position, &available);
        ASSERT_NE(bytes, nullptr) << "position " << object.position;
        ASSERT_EQ(available, object.bytes.size()) << "position " << object.position;
        EXPECT_EQ(std::memcmp(bytes, object.bytes.data(), available), 0) << "position " << object.position;
    }

    ObjectCacheBuilder builder_;
    ObjectCache cache_;
    DataCache data_;
};

// Both encodings have a short and a long form, told apart by the top bit of the first byte. Set,
// it marks the short form: 15 bits in two bytes for positions, 7 bits in one byte for offsets.
// Clear, it marks four bytes, highest first, with 31 bits. So position delta 0x7fff becomes ff ff,
// while 0x8000 needs 00 00 80 00.
TEST(ObjectCacheCodec, DeltasTakeTheirDocumentedBytes) {
    struct Case {
        bool position;
        uint64_t delta;
        std::vector<uint8_t> bytes;  // empty: cannot be encoded
    };
    // Each form is tried at its smallest and largest value. 0x80000000 would need the bit that
    // marks the form, so it has no encoding and the encoder returns 0.
    const Case cases[] = {
        {true, 0, {0x80, 0x00}},
        {true, 0x7fff, {0xff, 0xff}},
        {true, 0x8000, {0x00, 0x00, 0x80, 0x00}},
        {true, 0x7fffffff, {0x7f, 0xff, 0xff, 0xff}},
        {true, 0x80000000, {}},
        {false, 0, {0x80}},
        {false, 0x7f, {0xff}},
        {false, 0x80, {0x00, 0x00, 0x00, 0x80}},
        {false, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {false, 0x80000000, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.position ? "position " : "offset ") << std::hex << c.delta);
        uint8_t out[4] = {};
        const uint32_t n = c.position ? kt::store::EncodePositionDelta(out, c.delta)
                                      : kt::store::EncodeOffsetDelta(out, c.delta);
        ASSERT_EQ(n, c.bytes.size());
        if (n == 0) continue;
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);

        // Decoding gives the delta back and refuses every truncation.
        uint64_t at = 0, delta = 0;
        // The size is how many bytes the decoder may read; the position in the buffer is shared
        // with the checks below.
        auto decode = [&](uint64_t size) {
            return c.position ? kt::store::DecodePositionDelta(out, size, &at, &delta)
                              : kt::store::DecodeOffsetDelta(out, size, &at, &delta);
        };
        ASSERT_TRUE(decode(n));
        EXPECT_EQ(delta, c.delta);
        EXPECT_EQ(at, n);
        // A four-byte form is tried with 0 to 3 bytes. A refusal must leave the read position
        // alone, so the caller never continues from the middle of an entry.
        for (uint64_t size = 0; size < n; ++size) {
            at = 0;
            EXPECT_FALSE(decode(size)) << "size " << size;
            EXPECT_EQ(at, 0u);
        }
    }
}

TEST_F(ObjectCacheTest, EntriesHoldPositionThenStoreOffsetDeltas) {
    const std::vector<Placed> objects = {
        {0, ObjectBytes(0, 0x7f)},
        {0x7fff, ObjectBytes(1, 0x80)},
        {0x7fff + 0x8000, ObjectBytes(2, 5)},
    };
    Build(objects);
    // The count includes the object bytes and the position index; three objects are too few for a
    // skip index.
    ASSERT_EQ(cache_.dwIndexCount, 2u);
    const uint8_t *index = cache_.apbyEntry[kt::store::kObjectCachePositions];
    // The offset delta in an entry is the length of the object before it: 0 for the first, then
    // 0x7f in one byte and 0x80 in four. The entries are therefore 3, 3 and 8 bytes long.
    const std::vector<uint8_t> expected = {0x80, 0x00, 0x80,                                      // 0, first
                                           0xff, 0xff, 0xff,                                      // 0x7fff, 0x7f
                                           0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80};       // 0x8000, 0x80
    EXPECT_EQ(std::vector<uint8_t>(index, index + cache_.aqwEntrySize[kt::store::kObjectCachePositions]), expected);
    // No entry records the last object's length. It follows from the store's size: 0x104 less the
    // last offset 0xff leaves 5.
    EXPECT_EQ(cache_.aqwEntrySize[kt::store::kObjectCacheStore], 0x7fu + 0x80u + 5u);
    EXPECT_EQ(cache_.qwLastPos, 0x7fffu + 0x8000u);
    for (const Placed &object : objects) ExpectCached(object);
    // Each is one away from a cached start. Position 1 even lies inside the first object, but a
    // lookup does not serve the middle of one.
    for (uint64_t position : {1ull, 0x7ffeull, 0x8000ull, 0xfffeull, 0x10000ull}) {
        EXPECT_EQ(Lookup(position, nullptr), nullptr) << position;
    }
}

TEST_F(ObjectCacheTest, BuilderRefusesPositionsThatDoNotRise) {
    const std::vector<uint8_t> bytes(4, 1);
    ASSERT_EQ(kt::store::AddToObjectCache(&builder_, 10, bytes.data(), bytes.size()), KT_OK);
    // An equal position is refused too, so no two entries can share a start.
    EXPECT_EQ(kt::store::AddToObjectCache(&builder_, 10, bytes.data(), bytes.size()), KT_ERR_NO_MEMORY);
    // Measured from 10 the delta is 0x8000000a, above the 31 bits an entry can hold. The status is
    // the one used for lack of memory, though none is short.
    EXPECT_EQ(kt::store::AddToObjectCache(&builder_, 20 + 0x80000000ull, bytes.data(), bytes.size()),
              KT_ERR_NO_MEMORY);
    // A refused object leaves no trace: there is still one entry of 2 + 1 bytes, and the next
    // delta is still taken from 10.
    EXPECT_EQ(builder_.qwIndexUsed, 3u);
    EXPECT_EQ(builder_.qwStoreUsed, 4u);
    EXPECT_EQ(builder_.qwLastPos, 10u);
}

TEST_F(ObjectCacheTest, LargeCacheLooksUpThroughSeveralSkipIndexes) {
    // Deltas and lengths on both sides of the encoding limits.
    const uint64_t gaps[] = {1, 0x7fff, 0x8000, 0x12345, 3};
    const uint64_t lengths[] = {1, 0x7f, 0x80, 300, 2};
    std::vector<Placed> objects;
    uint64_t position = 5;
    for (uint64_t n = 0; n < 50000; ++n) {
        // The steps 7 and 3 share no factor with 5, so lengths and gaps each run through all five
        // values, in different orders.
        const uint64_t length = lengths[(n * 7) % 5];
        objects.push_back({position, ObjectBytes(n, length)});
        // The gap follows the object's end: the first, at 5 with length 1 and gap 1, puts the
        // second at 7.
        position += gaps[(n * 3) % 5] + length;
    }
    Build(objects);

    // Every index above the position index is a skip index over the one
    // below, and the top one is short.
    ASSERT_GE(cache_.dwIndexCount, 4u);
    // The top index has nothing above it to narrow the search, so it has to fit in a single group.
    EXPECT_LE(cache_.aqwEntrySize[cache_.dwIndexCount - 1], kt::store::kSkipGroupBytes);
    // Starts at 2 because entries 0 and 1 are the object bytes and the position index, not skip
    // indexes.
    for (uint32_t k = 2; k < cache_.dwIndexCount; ++k) {
        EXPECT_LT(cache_.aqwEntrySize[k], cache_.aqwEntrySize[k - 1] / 50) << k;
    }
    EXPECT_EQ(cache_.qwLastPos, objects.back().position);

    for (uint64_t n = 0; n < objects.size(); ++n) {
        ExpectCached(objects[n]);
        // A failed ASSERT inside ExpectCached leaves only that function, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
        const uint64_t between = objects[n].position + 1;
        if (n + 1 == objects.size() || objects[n + 1].position != between) {
            EXPECT_EQ(Lookup(between, nullptr), nullptr) << between;
        }
    }
    // The first object starts at 5, so 0 and 4 lie before every entry; the last lookup lies past
    // the highest position.
    EXPECT_EQ(Lookup(0, nullptr), nullptr);
    EXPECT_EQ(Lookup(4, nullptr), nullptr);
    EXPECT_EQ(Lookup(objects.back().position + 1, nullptr), nullptr);
}

TEST_F(ObjectCacheTest, EmptyCacheNeverAnswers) {
    Build({});
    EXPECT_EQ(cache_.dwIndexCount, 0u);
    EXPECT_EQ(Lookup(0, nullptr), nullptr);

    // Entries without an index count answer nothing either.
    ObjectCacheBuilder builder;
    const std::vector<uint8_t> bytes(3, 9);
    ASSERT_EQ(kt::store::AddToObjectCache(&builder, 0, bytes.data(), bytes.size()), KT_OK);
    ObjectCache held;
    // The blocks are borrowed from the builder, which frees them at the end; freeing them through
    // this cache as well would release them twice.
    held.apbyEntry[0] = builder.pbyStore;
    held.aqwEntrySize[0] = builder.qwStoreUsed;
    held.apbyEntry[1] = builder.pbyIndex;
    held.aqwEntrySize[1] = builder.qwIndexUsed;
    DataCache data;
    data.ptObjectCache = &held;
    EXPECT_EQ(kt::store::LookupObjectCache(&data, 0, nullptr), nullptr);
    // Only the count changes, and the same bytes now answer, so it was the count of 0 that kept
    // the lookup away from them.
    held.dwIndexCount = 2;
    EXPECT_NE(kt::store::LookupObjectCache(&data, 0, nullptr), nullptr);
    kt::store::FreeObjectCacheBuilder(&builder);
}

TEST_F(ObjectCacheTest, LengthZeroReadsAreServedWithoutSlot) {
    const std::vector<Placed> objects = {{0, ObjectBytes(0, 40)}, {100, ObjectBytes(1, 20)}};
    Build(objects);
    // Comes after the object cache was attached, and the read below is still answered from it:
    // initialising keeps that pointer.
    kt::store::InitialiseDataCache(&data_, -1, nullptr, 0, 1000, 0);  // no file behind it
    const uint8_t *p = nullptr;
    uint64_t available = 0;
    kt::store::CacheSlot *slot = nullptr;
    // With neither file nor image, any attempt to load a slot would fail, so success means the
    // object cache answered.
    ASSERT_EQ(kt::store::ManageDataCache(&data_, 100, 0, &p, &available, &slot, 100), KT_OK);
    // A length of 0 asks for whatever is there, and the count is the object's full 20 bytes.
    EXPECT_EQ(available, 20u);
    EXPECT_EQ(std::memcmp(p, objects[1].bytes.data(), 20), 0);
    // No slot was taken, so the caller has no use to give back.
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(data_.qwSlotCount, 0u);
}

// Hand-made indexes held in blocks of exactly their size, so that a read
// past an entry's used size would be caught.
TEST_F(ObjectCacheTest, DamagedIndexesAnswerNothing) {
    std::vector<uint8_t> store(64, 7);
    struct Case {
        const char *name;
        std::vector<uint8_t> positions;
        std::vector<uint8_t> skip;  // empty: no skip index
    };
    // Every case starts with a sound entry, 80 00 80, for position 0 at offset 0, then damages
    // what leads to 0x10. In the third, the offset delta 00 00 01 00 is 256, past the 64 bytes of
    // the store. In the last two the position index is intact and only the skip index is damaged;
    // in "bad group" its last four bytes point to 0x40000000 in an index of 6 bytes.
    const Case cases[] = {
        // 0 (first), then 0x10 whose offset delta is cut off.
        {"cut offset", {0x80, 0x00, 0x80, 0x80, 0x10}, {}},
        // A long position delta cut after two bytes.
        {"cut position", {0x80, 0x00, 0x80, 0x00, 0x00}, {}},
        // The second object's offset delta runs past the store.
        {"offset beyond store", {0x80, 0x00, 0x80, 0x80, 0x10, 0x00, 0x00, 0x01, 0x00}, {}},
        // A skip group whose offset lies beyond the position index.
        {"bad group", {0x80, 0x00, 0x80, 0x80, 0x10, 0x88}, {0x80, 0x10, 0x88, 0x40, 0x00, 0x00, 0x00}},
        // A skip entry cut inside its group offset.
        {"cut group", {0x80, 0x00, 0x80, 0x80, 0x10, 0x88}, {0x80, 0x10, 0x88, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> positions = c.positions;
        std::vector<uint8_t> skip = c.skip;
        ObjectCache held;
        held.apbyEntry[0] = store.data();
        held.aqwEntrySize[0] = store.size();
        held.apbyEntry[1] = positions.data();
        held.aqwEntrySize[1] = positions.size();
        held.dwIndexCount = 2;
        if (!skip.empty()) {
            held.apbyEntry[2] = skip.data();
            held.aqwEntrySize[2] = skip.size();
            held.dwIndexCount = 3;
        }
        // Set to the position looked up, so that the search cannot be cut short as lying past the
        // last object and has to meet the damage.
        held.qwLastPos = 0x10;
        DataCache data;
        data.ptObjectCache = &held;
        uint64_t available = 0;
        // Damage is reported like a position that is not cached: null, with no status of its own.
        EXPECT_EQ(kt::store::LookupObjectCache(&data, 0x10, &available), nullptr);
    }
}

}  // namespace
