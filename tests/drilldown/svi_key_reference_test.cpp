// Single second-stage keys read through the reader's key cache and its
// record-passing loop, held against a plain reference reader of the key
// format kept here: runs of front-coded records (each taking its first
// shared characters from the record behind it, the run's last sharing
// none) written from seeded random sorted keys, read whole and damaged, in
// random orders so that keys come both from the bytes and from the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "drilldown/svi_internal.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::svi;

constexpr uint8_t kRefSharedMask = 0x3F;
constexpr uint8_t kRefHasExtra = 0x40;
constexpr uint8_t kRefLast = 0x80;

struct RefKey {
    bool ok = false;
    std::string text;
    uint32_t extra = 0;
    bool hasExtra = false;
};

// The reference: the record at offset, then the records behind it one by
// one, each checked whole, until the key's shared characters are all filled
// (from a record sharing fewer than are still missing), within F records.
RefKey ReferenceKey(const std::vector<uint8_t> &bytes, size_t offset, uint32_t capacity) {
    struct Record {
        uint32_t length, shared, fields;
        bool hasExtra, last;
        uint32_t extra;
    };
    auto head = [&bytes](size_t at, Record *r) {
        if (at > bytes.size() || bytes.size() - at < 2) return false;
        r->length = bytes[at];
        const uint8_t flags = bytes[at + 1];
        r->shared = flags & kRefSharedMask;
        r->hasExtra = (flags & kRefHasExtra) != 0;
        r->last = (flags & kRefLast) != 0;
        r->fields = r->hasExtra ? 6 : 2;
        if (r->length == 0 || r->length < r->fields || bytes.size() - at < r->length) return false;
        r->extra = r->hasExtra ? uint32_t{bytes[at + 2]} | uint32_t{bytes[at + 3]} << 8 | uint32_t{bytes[at + 4]} << 16 |
                                     uint32_t{bytes[at + 5]} << 24
                               : 0;
        return true;
    };
    auto own = [](const Record &r) {
        return std::min<uint32_t>(r.length - r.fields, kSviMaxKeyChars - std::min(r.shared, kSviMaxKeyChars));
    };
    RefKey key;
    Record first{};
    if (!head(offset, &first)) return key;
    const uint32_t length = first.shared + own(first);
    std::string text(length, '\0');
    std::copy_n(bytes.begin() + static_cast<long>(offset + first.fields), own(first), text.begin() + first.shared);
    uint32_t missing = first.shared;
    bool last = first.last;
    size_t at = offset + first.length;
    const uint32_t limit = std::max<uint32_t>(capacity, 1);
    for (uint32_t records = 1; missing != 0; ++records) {
        Record r{};
        if (last || records >= limit || !head(at, &r)) return key;
        if (r.shared < missing) {
            if (r.shared + own(r) < missing) return key;
            std::copy_n(bytes.begin() + static_cast<long>(at + r.fields), missing - r.shared, text.begin() + r.shared);
            missing = r.shared;
        }
        last = r.last;
        at += r.length;
    }
    key.ok = true;
    key.text = text.substr(0, text.find('\0'));
    key.extra = first.extra;
    key.hasExtra = first.hasExtra;
    return key;
}

// Seeded random sorted keys written as runs of at most `capacity` records;
// the offsets of every record.
struct RefKeyBlock {
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets;
};

RefKeyBlock RandomKeyBlock(std::mt19937 &random, uint32_t capacity) {
    // Few letters, so that neighbours share long beginnings; some keys are
    // longer than the cache holds (49) and some longer than a key (159).
    std::set<std::string> sorted;
    const size_t count = 50 + random() % 300;
    while (sorted.size() < count) {
        const size_t lengths[] = {1 + random() % 12, 20 + random() % 40, 150 + random() % 40};
        const uint32_t pick = random() % 20;
        std::string key(lengths[pick < 16 ? 0 : pick < 19 ? 1 : 2], ' ');
        for (char &c : key) c = static_cast<char>("ABC D"[random() % 5]);
        sorted.insert(key);
    }
    const std::vector<std::string> keys(sorted.begin(), sorted.end());
    RefKeyBlock block;
    for (size_t first = 0; first < keys.size();) {
        const size_t last = std::min(keys.size(), first + 1 + random() % capacity) - 1;
        // Written last key first: record i shares with key i - 1, behind it.
        for (size_t i = last + 1; i-- > first;) {
            uint32_t shared = 0;
            if (i > first) {
                while (shared < 63 && shared < keys[i].size() && shared < keys[i - 1].size() &&
                       keys[i][shared] == keys[i - 1][shared]) {
                    ++shared;
                }
            }
            const bool hasExtra = random() % 4 == 0;
            const size_t ownLength = std::min<size_t>(keys[i].size() - shared, 255 - (hasExtra ? 6 : 2));
            block.offsets.push_back(block.bytes.size());
            block.bytes.push_back(static_cast<uint8_t>(ownLength + (hasExtra ? 6 : 2)));
            block.bytes.push_back(static_cast<uint8_t>(shared | (hasExtra ? kRefHasExtra : 0) | (i == first ? kRefLast : 0)));
            if (hasExtra) {
                for (int b = 0; b < 4; ++b) block.bytes.push_back(static_cast<uint8_t>(random()));
            }
            block.bytes.insert(block.bytes.end(), keys[i].begin() + shared, keys[i].begin() + static_cast<long>(shared + ownLength));
        }
        first = last + 1;
    }
    return block;
}

class SviKeyReferenceTest : public kt::test::KernelTest {};

// Keys read whole and from damaged bytes (random bytes changed, the block
// cut short), with F from 1 to more than the longest run: the status, text
// and extra value are the reference's, read from the bytes or the cache.
TEST_F(SviKeyReferenceTest, SingleKeysAreTheReferenceReadersKeys) {
    std::mt19937 random(20261217);
    uint32_t compared = 0;
    uint32_t failed = 0;
    for (int round = 0; round < 120; ++round) {
        const uint32_t capacity = 1 + random() % 40;
        RefKeyBlock block = RandomKeyBlock(random, capacity);
        const uint32_t damage = round % 3;  // 0 whole, 1 bytes changed, 2 cut short
        if (damage == 1) {
            for (uint32_t n = 1 + random() % 8; n > 0; --n) block.bytes[random() % block.bytes.size()] = static_cast<uint8_t>(random());
        } else if (damage == 2) {
            block.bytes.resize(random() % block.bytes.size());
        }
        // The reader's own F may differ from the writer's: fewer records
        // than a run holds fail as the reference does.
        const uint32_t readerCapacity = random() % 4 == 0 ? 1 + random() % capacity : capacity;
        SieveIndexContext context;
        context.block.image = block.bytes.data();
        context.block.imageSize = block.bytes.size();
        context.header.capacity = static_cast<uint16_t>(readerCapacity);
        std::vector<size_t> reads = block.offsets;
        reads.insert(reads.end(), block.offsets.begin(), block.offsets.end());
        std::shuffle(reads.begin(), reads.end(), random);
        for (const size_t offset : reads) {
            const RefKey expected = ReferenceKey(block.bytes, offset, readerCapacity);
            char text[kSviKeyText];
            std::memset(text, 'Z', sizeof text);
            uint32_t extra = 77;
            bool hasExtra = false;
            const StatusCode status = ReadSingleKey(context, offset, text, &extra, &hasExtra);
            ASSERT_EQ(status, expected.ok ? KT_OK : KT_ERR_READ_SEEK) << "round " << round << " offset " << offset;
            ++compared;
            if (!expected.ok) {
                ++failed;
                continue;
            }
            ASSERT_EQ(std::string(text), expected.text) << "round " << round << " offset " << offset;
            ASSERT_EQ(hasExtra, expected.hasExtra);
            ASSERT_EQ(extra, expected.extra);
        }
    }
    // Both answers were compared many times.
    EXPECT_GT(failed, 1000u);
    EXPECT_GT(compared - failed, 10000u);
}

}  // namespace
