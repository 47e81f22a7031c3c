// The term scans' keys of records that matched nothing and the sets that keep
// them: a key holds exactly the bytes of the record that the matcher reads
// (compared with a reference writer kept here on many seeded paths), and a
// key reported as known was kept for the running signature, whichever keys
// share its set. Its hash is the one of the reference kept here.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "datastore/scan/scan_miss_cache.h"
#include "datastore/store_instance.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_lld.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::store;

// The key as the kernel's bounded writer writes it, field by field; false
// where MakeScanMissKey must refuse the record.
bool MissReferenceKey(ScanFrame *const *path, uint32_t frames, uint32_t pass, std::string *bytes) {
    char room[kScanMissKeyBytes];
    kt::FixedByteWriter out(room, sizeof room);
    out.PutU32(pass);
    for (uint32_t f = 0; f < frames; ++f) {
        const ScanFrame &frame = *path[f];
        if (frame.bRelevant == 0) continue;
        const LLDLevel &level = frame.tLevel;
        if (frame.wObjectCode == KT_OBJ_RANGE || level.ptRange != nullptr || frame.ptAds != nullptr) return false;
        if (level.wTagCount != 0 && level.ptTag == nullptr) return false;
        out.PutU32(frame.wObjectCode);
        out.PutU32(level.wLevelNum);
        out.PutU32(level.wAdsFlags);
        out.PutU32(level.wTagCount);
        for (uint32_t t = 0; t < level.wTagCount; ++t) {
            if (level.ptTag[t].sTagData == nullptr) return false;
            out.PutU32(level.ptTag[t].wTagNum);
            out.PutU32(level.ptTag[t].wMatchNum);
            out.PutCString(level.ptTag[t].sTagData);
        }
        if (!out.Ok()) return false;
    }
    if (!out.Ok()) return false;
    bytes->assign(room, out.Position());
    return true;
}

// The key's hash as first written: whole words, then the last bytes copied
// into a zeroed word.
uint32_t MissReferenceHash(const std::string &bytes) {
    const auto length = static_cast<uint32_t>(bytes.size());
    uint64_t hash = 0xCBF29CE484222325ull ^ length;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    if (i < length) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, length - i);
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    hash *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(hash >> 32);
}

// A path of frames whose tags and texts it owns.
struct MissTestPath {
    std::vector<ScanFrame> frames;
    std::vector<std::vector<LLDTag>> tags;
    std::vector<std::string> texts;  // reserved up front: the tags point into them
    std::vector<ScanFrame *> path;
};

// A random path of 1 to 4 frames with 0 to 4 tags each, texts of 0 to 30
// letters (often too long for a key together); now and then a frame that
// cannot be kept (a range, a range object, a set level, a missing tag array
// or text) or that takes no part.
void MissRandomPath(std::mt19937 &random, MissTestPath *test) {
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const uint32_t count = 1 + below(4);
    test->frames.assign(count, ScanFrame{});
    test->tags.assign(count, {});
    test->texts.clear();
    test->texts.reserve(count * 4);
    test->path.clear();
    static const uint32_t kCodes[] = {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_POSTCODE, KT_OBJ_NULL, KT_OBJ_RANGE};
    static int someSetBytes = 0;  // never read: the key only notes that a set level is there
    static AdsRecord *const kSomeSet = reinterpret_cast<AdsRecord *>(&someSetBytes);
    static RangeObject someRange{};
    for (uint32_t f = 0; f < count; ++f) {
        ScanFrame &frame = test->frames[f];
        frame.bRelevant = below(5) != 0 ? 1 : 0;
        frame.wObjectCode = below(20) == 0 ? KT_OBJ_RANGE : kCodes[below(4)];
        frame.ptAds = below(25) == 0 ? kSomeSet : nullptr;
        frame.tLevel.ptRange = below(25) == 0 ? &someRange : nullptr;
        frame.tLevel.wLevelNum = below(3);
        frame.tLevel.wAdsFlags = below(2) != 0 ? kFrameLeaf : 0;
        const uint32_t tags = below(5);
        for (uint32_t t = 0; t < tags; ++t) {
            std::string text;
            const uint32_t length = below(4) == 0 ? below(31) : below(4);
            for (uint32_t i = 0; i < length; ++i) text += static_cast<char>('A' + below(26));
            test->texts.push_back(text);
            char *data = below(30) == 0 ? nullptr : test->texts.back().data();
            test->tags[f].push_back(LLDTag{below(3), below(2) != 0 ? 0xffffu : below(4), data});
        }
        frame.tLevel.wTagCount = tags;
        frame.tLevel.ptTag = tags == 0 || below(30) == 0 ? nullptr : test->tags[f].data();
        test->path.push_back(&frame);
    }
}

TEST(ScanMissKeyTest, KeysHoldTheBytesOfTheReferenceWriterOnSeededPaths) {
    std::mt19937 random(20261217);
    MissTestPath test;
    int kept = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        MissRandomPath(random, &test);
        const uint32_t pass = static_cast<uint32_t>(random() % 2);
        const auto frames = static_cast<uint32_t>(test.path.size());
        std::string expected;
        const bool reference = MissReferenceKey(test.path.data(), frames, pass, &expected);
        // Whatever the key's room held before (the hash reads words beyond
        // the key's length).
        ScanMissKey key;
        std::memset(key.acKey, static_cast<int>(random() % 256), sizeof key.acKey);
        const bool made = MakeScanMissKey(test.path.data(), frames, pass, &key);
        ASSERT_EQ(made, reference) << "round " << round;
        if (!made) {
            ++refused;
            continue;
        }
        ++kept;
        ASSERT_EQ(std::string(key.acKey, key.dwLength), expected) << "round " << round;
        ASSERT_EQ(key.dwHash, MissReferenceHash(expected)) << "round " << round;
    }
    // Both outcomes were met often.
    EXPECT_GT(kept, 2000);
    EXPECT_GT(refused, 2000);
}

// A store instance's cache driven directly, under signatures begun by term
// scan contexts of different inputs.
class ScanMissCacheTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        instance_ = std::make_unique<StoreInstance>();
    }
    void TearDown() override {
        FreeInstanceCaches(instance_.get());
        instance_.reset();
        KernelTest::TearDown();
    }

    void Begin(const std::string &input) {
        input_ = input;
        ScanContext context;
        context.dwMode = kScanModeVireon;
        context.psInput = input_.c_str();
        BeginTermScanMisses(instance_.get(), context);
        ASSERT_NE(instance_->ptScanMisses, nullptr);
        ASSERT_NE(instance_->ptScanMisses->qwCurrent, 0u);
    }

    // The key of a one-premise record with the text.
    static ScanMissKey Key(const std::string &text) {
        LLDTag tag{0, 0xffff, const_cast<char *>(text.c_str())};
        ScanFrame frame;
        frame.wObjectCode = KT_OBJ_PREMISE;
        frame.tLevel.wTagCount = 1;
        frame.tLevel.ptTag = &tag;
        ScanFrame *path[] = {&frame};
        ScanMissKey key;
        EXPECT_TRUE(MakeScanMissKey(path, 1, 1, &key));
        return key;
    }

    bool Known(const std::string &text) { return KnownScanMiss(instance_.get(), Key(text)); }
    void Add(const std::string &text) { AddScanMiss(instance_.get(), Key(text)); }

    // Texts whose keys share one set under the running signature.
    std::vector<std::string> SameSet(size_t count) {
        std::map<uint32_t, std::vector<std::string>> bySet;
        for (int n = 0;; ++n) {
            const std::string text = "P" + std::to_string(n);
            std::vector<std::string> &texts = bySet[ScanMissSet(*instance_->ptScanMisses, Key(text))];
            texts.push_back(text);
            if (texts.size() == count) return texts;
        }
    }

    std::string input_;
    std::unique_ptr<StoreInstance> instance_;
};

TEST_F(ScanMissCacheTest, KeysSharingASetAreKeptUpToItsWaysThenTheOldestGoes) {
    Begin("1 HIGH STREET");
    const std::vector<std::string> texts = SameSet(kScanMissWays + 2);
    for (size_t i = 0; i < kScanMissWays; ++i) Add(texts[i]);
    for (size_t i = 0; i < kScanMissWays; ++i) EXPECT_TRUE(Known(texts[i])) << texts[i];
    // Each key beyond the ways replaces the one kept longest.
    for (size_t extra = 0; extra < 2; ++extra) {
        Add(texts[kScanMissWays + extra]);
        for (size_t i = 0; i <= kScanMissWays + extra; ++i) {
            EXPECT_EQ(Known(texts[i]), i > extra) << texts[i] << " after " << extra + 1 << " more";
        }
    }
    // Under another signature none of them is known; back under the first,
    // they are again.
    Begin("2 HIGH STREET");
    for (const std::string &text : texts) EXPECT_FALSE(Known(text)) << text;
    Begin("1 HIGH STREET");
    EXPECT_TRUE(Known(texts.back()));
}

TEST_F(ScanMissCacheTest, KeysKeptUnderADroppedSignatureAreNotKnownUnderLaterOnes) {
    // The keys stay in their sets after their signature is dropped; the
    // later signatures put them in every set in turn, the same one too.
    Begin("INPUT 0");
    const std::vector<std::string> texts = {"1", "2", "12A", "FLAT 3"};
    for (const std::string &text : texts) Add(text);
    const uint32_t firstSet = ScanMissSet(*instance_->ptScanMisses, Key(texts[0]));
    bool sameSetMet = false;
    for (int input = 1; input <= 300; ++input) {
        Begin("INPUT " + std::to_string(input));
        sameSetMet = sameSetMet || ScanMissSet(*instance_->ptScanMisses, Key(texts[0])) == firstSet;
        for (const std::string &text : texts) ASSERT_FALSE(Known(text)) << text << " under input " << input;
    }
    EXPECT_TRUE(sameSetMet);
}

TEST_F(ScanMissCacheTest, AKeyReportedKnownWasKeptUnderTheRunningSignature) {
    // Several inputs (more than the signatures held) in turn, each adding
    // and asking for keys of a small universe, so that sets fill, ways are
    // replaced and signatures are dropped and begun again.
    std::mt19937 random(7);
    const std::vector<std::string> inputs = {"A", "B", "C", "D", "E", "F"};
    std::map<std::string, std::set<std::string>> added;  // by input, for inputs still held
    std::vector<std::string> held;                       // the inputs whose signatures are held, oldest first
    int known = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string &input = inputs[random() % inputs.size()];
        Begin(input);
        bool isHeld = false;
        for (const std::string &h : held) isHeld = isHeld || h == input;
        if (!isHeld) {
            // A new signature replaces the oldest held one, whose keys are lost.
            if (held.size() == kScanMissSignatures) {
                added.erase(held.front());
                held.erase(held.begin());
            }
            held.push_back(input);
            added[input].clear();
        }
        for (int step = 0; step < 800; ++step) {
            const std::string text = "K" + std::to_string(random() % 3000);
            if (Known(text)) {
                ++known;
                ASSERT_EQ(added[input].count(text), 1u) << text << " under " << input;
            } else if (random() % 2 == 0) {
                Add(text);
                added[input].insert(text);
                ASSERT_TRUE(Known(text)) << text << " under " << input;
            }
        }
    }
    EXPECT_GT(known, 1000);
}

TEST_F(ScanMissCacheTest, AKeyIsKnownOnlyWithEveryByteTheSame) {
    // Keys of several lengths, each byte changed in turn while the hash and
    // the length stay (as two keys whose hashes meet): the kept key answers
    // only for its own bytes, the last byte before its zeros too.
    Begin("1 HIGH STREET");
    for (const std::string &text : {std::string("7"), std::string("12A"), std::string("FLAT 3 REAR"),
                                     std::string("THE OLD MILL HOUSE")}) {
        const ScanMissKey kept = Key(text);
        AddScanMiss(instance_.get(), kept);
        ASSERT_TRUE(KnownScanMiss(instance_.get(), kept)) << text;
        for (uint32_t at = 0; at < kept.dwLength; ++at) {
            ScanMissKey other = kept;
            other.acKey[at] = static_cast<char>(other.acKey[at] ^ 0x40);
            EXPECT_FALSE(KnownScanMiss(instance_.get(), other)) << text << " byte " << at << " of " << kept.dwLength;
        }
    }
}

}  // namespace
