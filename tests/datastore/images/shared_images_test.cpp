// Sharing a data set's tree record between store instances: the sharing
// key, the whole-tree image read once, per-instance handles without it, the
// open flags of the file layer, and failing opens that leave nothing behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datastore/tree/store_data_cache.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_object_cache.h"
#include "datastore/images/store_shared_images.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::store::DtsImage;
using kt::store::MutTable;
using kt::store::StoreInstance;

// An open request (code 0) for a data set.
LL2Request OpenRequest(uint32_t version, const char *baseName, const char *dir, uint32_t wholeTree = 0,
                       uint32_t openFlag = 0, DataSetRecord *context = nullptr) {
    LL2Request request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = KT_LL2_OPEN;
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uintptr_t>(context);
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uintptr_t>(baseName);
    KT_LL2_SLOT(&request, 7) = reinterpret_cast<uintptr_t>(dir);
    KT_LL2_SLOT(&request, 10) = openFlag;
    KT_LL2_SLOT(&request, 12) = wholeTree;
    return request;
}

std::string KeyOf(const LL2Request &request) {
    char key[KT_SHU_KEY_SIZE];
    kt::store::MakeSharingKey(key, &request);
    return key;
}

// A tree of a root (ObjectCode 10, last child) and count null objects
// (ObjectCode 9) below it, the last one a last child: 3 bytes each.
std::string NullChildrenTree(uint32_t count) {
    std::vector<bool> bits;
    auto put = [&bits](uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) bits.push_back(((value >> i) & 1) != 0);
    };
    auto object = [&](uint32_t code, uint32_t codeBits, uint32_t enc, bool last) {
        const size_t start = bits.size();
        put(code, codeBits);
        put(1, 1);       // short encapsulating offset
        put(enc, 9);
        put(last ? 3 : 2, 2);  // next offset: last child, or no children
        while (bits.size() - start < 24) bits.push_back(false);
    };
    object(0x0B4, 10, 0, true);  // root: 0010110100
    for (uint32_t i = 0; i < count; ++i) object(0x058, 9, 3 * (i + 1), i + 1 == count);  // null: 001011000
    std::string bytes(bits.size() / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    return bytes;
}

class SharedImagesTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(kt::store::UseSharedRegistry(KT_SHU_START), KT_OK);
        dirText_ = dir_.path() + "/";
        WriteDataSet("set", NullChildrenTree(20));
    }
    void TearDown() override {
        for (auto &instance : instances_) Close(instance.get());
        kt::store::UseSharedRegistry(KT_SHU_SHUTDOWN);
        KernelTest::TearDown();
    }

    // Writes base.dts and base.tpx, the dictionary holding the word "Main"
    // and one alias.
    void WriteDataSet(const std::string &base, const std::string &tree) {
        tree_ = tree;
        kt::test::DictionaryWriter dictionary;
        dictionary.SetTreeSize(static_cast<uint32_t>(tree.size()));
        word_ = dictionary.AddWord("Main");
        dictionary.AddAlias(3, 1, 0, "Main", 1, "Principal");
        const std::vector<uint8_t> bytes = dictionary.Build();
        dir_.WriteFile(base + ".dts", tree);
        dir_.WriteFile(base + ".tpx", std::string(bytes.begin(), bytes.end()));
    }

    LL2Request Request(uint32_t version, const char *baseName, uint32_t wholeTree = 0, uint32_t depth = 0,
                       uint64_t dictionaryMode = 0) {
        LL2Request request = OpenRequest(version, baseName, dirText_.c_str(), wholeTree);
        KT_LL2_SLOT(&request, 11) = dictionaryMode;
        KT_LL2_SLOT(&request, 12) |= static_cast<uint64_t>(depth) << 32;
        return request;
    }

    // A new instance whose sharing key comes from the request.
    StoreInstance *NewInstance(const LL2Request &request) {
        instances_.push_back(std::make_unique<StoreInstance>());
        kt::store::MakeSharingKey(instances_.back()->sSharingKey, &request);
        return instances_.back().get();
    }
    StoreInstance *AcquireDts(LL2Request request, StatusCode expected = KT_OK) {
        StoreInstance *instance = NewInstance(request);
        EXPECT_EQ(kt::store::AcquireDts(&request, instance), expected);
        return instance;
    }
    // The open order of an instance: tree record, dictionary, data cache,
    // object cache. Stops at the first failure and gives its status.
    StatusCode Open(LL2Request request, StoreInstance **out) {
        StoreInstance *instance = *out = NewInstance(request);
        StatusCode status = kt::store::AcquireDts(&request, instance);
        if (status == KT_OK) status = kt::store::AcquireTpx(&request, instance);
        if (status != KT_OK) return status;
        const DtsImage *dts = instance->ptDts;
        kt::store::InitialiseDataCache(&instance->tDataCache, dts->hFile, dts->pbyImage, dts->qwImageSize,
                                       instance->ptDict->qwTreeSize, 0);
        return kt::store::InitialiseObjectCache(&request, instance);
    }
    // The close order: object cache, dictionary, tree record.
    void Close(StoreInstance *instance) {
        kt::store::PurgeDataCache(&instance->tDataCache);
        const char *key = instance->sSharingKey;
        if (instance->tDataCache.ptObjectCache != nullptr) {
            kt::store::ReleaseSharedObject(KT_SHU_POOL_OBJECT_CACHE, key, instance->tDataCache.ptObjectCache);
        }
        if (instance->ptDict != nullptr) kt::store::ReleaseSharedObject(KT_SHU_POOL_DICTIONARY, key, instance->ptDict);
        if (instance->ptDts != nullptr) kt::store::ReleaseSharedObject(KT_SHU_POOL_TREE_IMAGE, key, instance->ptDts);
        instance->tDataCache.ptObjectCache = nullptr;
        instance->ptDict = nullptr;
        instance->ptDts = nullptr;
    }
    std::string ReadWord(const MutTable *dictionary) {
        char word[64] = {};
        EXPECT_EQ(kt::store::ReadDict(word_, 0, word, sizeof word, dictionary), KT_OK);
        return word;
    }

    kt::test::TempDir dir_;
    std::string dirText_;
    std::string tree_;
    uint32_t word_ = 0;
    std::vector<std::unique_ptr<StoreInstance>> instances_;
};

TEST_F(SharedImagesTest, KeyIsDirectoryAndFirstBaseName) {
    const std::string longDir = "/" + std::string(250, 'd') + "/";
    struct Case {
        const char *dir;
        const char *baseName;
        std::string key;
    };
    const Case cases[] = {
        {"/data/", "uk,extra,more", "/data/uk"},
        {"/data/", "uk", "/data/uk"},
        {"/data", ",uk", "/data"},
        {nullptr, "uk,x", std::string(gsDataDir) + "uk"},
        {longDir.c_str(), "abcdefgh", (longDir + "abcdefgh").substr(0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baseName);
        EXPECT_EQ(KeyOf(OpenRequest(5, c.baseName, c.dir)), c.key);
    }
}

TEST_F(SharedImagesTest, WholeTreeIsReadOnceIntoOneImage) {
    const std::string &dir = dirText_;
    StoreInstance *first = AcquireDts(OpenRequest(4, "set", dir.c_str(), 1));
    ASSERT_NE(first->ptDts, nullptr);
    // The second open under the same key (a second name after the comma)
    // opens no file: it succeeds with the file gone.
    ASSERT_EQ(unlink(dir_.Join("set.dts").c_str()), 0);
    StoreInstance *second = AcquireDts(OpenRequest(5, "set,other", dir.c_str(), 1));

    const DtsImage *image = first->ptDts;
    EXPECT_EQ(second->ptDts, image);
    EXPECT_EQ(image->hFile, -1);
    ASSERT_EQ(image->qwImageSize, tree_.size());
    EXPECT_EQ(std::memcmp(image->pbyImage, tree_.data(), tree_.size()), 0);
    EXPECT_EQ(std::string(image->sDirectory), dir_.path());
}

TEST_F(SharedImagesTest, WithoutWholeTreeEachInstanceHasItsOwnHandle) {
    const std::string &dir = dirText_;
    // Version 3 ignores the whole-tree flag.
    const LL2Request requests[] = {OpenRequest(4, "set", dir.c_str(), 0), OpenRequest(3, "set,b", dir.c_str(), 1)};
    StoreInstance *a = AcquireDts(requests[0]);
    StoreInstance *b = AcquireDts(requests[1]);
    ASSERT_NE(a->ptDts, nullptr);
    ASSERT_NE(b->ptDts, nullptr);
    EXPECT_NE(a->ptDts, b->ptDts);
    EXPECT_NE(a->ptDts->hFile, b->ptDts->hFile);
    for (const StoreInstance *instance : {a, b}) {
        EXPECT_EQ(instance->ptDts->pbyImage, nullptr);
        EXPECT_EQ(instance->ptDts->qwImageSize, 0u);
        EXPECT_EQ(std::string(instance->ptDts->sDirectory), dir_.path());
        char byte = 0;
        EXPECT_EQ(pread(instance->ptDts->hFile, &byte, 1, 5), 1);
        EXPECT_EQ(byte, tree_[5]);
    }
    // Releasing one leaves the other's handle open.
    const int kept = b->ptDts->hFile;
    Close(a);
    char byte = 0;
    EXPECT_EQ(pread(kept, &byte, 1, 7), 1);
}

// Each failing open leaves its registry entry empty, so that the next open
// tries afresh once the file is there.
TEST_F(SharedImagesTest, FailedOpenLeavesTheEntryToTheNextOpen) {
    StoreInstance *instance = nullptr;
    for (uint32_t whole : {0u, 1u}) {
        EXPECT_EQ(Open(Request(4, "later", whole), &instance), KT_ERR_FILE_NOT_FOUND);
        EXPECT_EQ(instance->ptDts, nullptr);
    }
    dir_.WriteFile("later.dts", "TREE");
    EXPECT_EQ(Open(Request(4, "later", 1), &instance), KT_ERR_FILE_NOT_FOUND);  // no dictionary yet
    ASSERT_NE(instance->ptDts, nullptr);
    EXPECT_EQ(instance->ptDict, nullptr);

    WriteDataSet("later", "TREE");
    ASSERT_EQ(Open(Request(4, "later", 1), &instance), KT_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(instance->ptDts->pbyImage), instance->ptDts->qwImageSize),
              "TREE");
    EXPECT_EQ(instance->ptDict->qwTreeSize, 4u);
    EXPECT_EQ(ReadWord(instance->ptDict), "Main");
}

TEST_F(SharedImagesTest, DictionaryIsSharedAndEachInstanceHasItsCopy) {
    struct Case {
        uint32_t version;
        uint64_t mode;
        bool image;  // the shared table holds an image; no instance keeps a file
        int32_t whole;
    };
    const Case cases[] = {{5, 0, false, 0}, {5, 1, true, 0}, {5, 2, true, 1}, {0, 2, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << c.mode);
        StoreInstance *a = nullptr;
        StoreInstance *b = nullptr;
        ASSERT_EQ(Open(Request(c.version, "set", 0, 0, c.mode), &a), KT_OK);
        ASSERT_EQ(Open(Request(c.version, "set,other", 0, 0, c.mode), &b), KT_OK);
        const MutTable *da = a->ptDict;
        const MutTable *db = b->ptDict;
        ASSERT_NE(da, db);
        EXPECT_NE(da->pbyIndex, nullptr);
        EXPECT_EQ(da->pbyIndex, db->pbyIndex);  // one shared word index
        EXPECT_EQ(da->pbyImage, db->pbyImage);
        EXPECT_EQ(da->pbyImage != nullptr, c.image);
        EXPECT_EQ(da->bWholeFile, c.whole);
        EXPECT_EQ(da->qwTreeSize, tree_.size());
        if (c.image) {
            EXPECT_EQ(da->hFile, -1);
            EXPECT_EQ(db->hFile, -1);
        } else {
            EXPECT_GE(da->hFile, 0);
            EXPECT_GE(db->hFile, 0);
            EXPECT_NE(da->hFile, db->hFile);
        }
        // Alias search state of their own.
        ASSERT_NE(da->tAlias.ptLevels, nullptr);
        EXPECT_NE(da->tAlias.ptLevels, db->tAlias.ptLevels);
        Close(a);
        EXPECT_EQ(ReadWord(db), "Main");
        Close(b);
    }
}

// A user that asks for an image after another opened the dictionary from
// its file gets the image loaded, and so does every later user; the first
// keeps its file and its own word index, and each reads the words whichever
// closes first.
TEST_F(SharedImagesTest, AnImageAskedForAfterAFileOpenIsLoadedThen) {
    struct Case {
        uint64_t mode;  // of the second and third users
        int32_t whole;
        bool closeFirstUserFirst;
    };
    const Case cases[] = {{2, 1, true}, {2, 1, false}, {1, 0, true}, {1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.closeFirstUserFirst ? ", first closed first" : ""));
        StoreInstance *fromFile = nullptr;
        StoreInstance *asking = nullptr;
        StoreInstance *later = nullptr;
        ASSERT_EQ(Open(Request(5, "set", 0, 0, 0), &fromFile), KT_OK);
        ASSERT_EQ(Open(Request(5, "set", 0, 0, c.mode), &asking), KT_OK);
        ASSERT_EQ(Open(Request(5, "set", 0, 0, 0), &later), KT_OK);
        const MutTable *f = fromFile->ptDict;
        const MutTable *a = asking->ptDict;
        const MutTable *l = later->ptDict;
        EXPECT_EQ(f->pbyImage, nullptr);
        EXPECT_GE(f->hFile, 0);
        ASSERT_NE(a->pbyImage, nullptr);
        EXPECT_EQ(a->bWholeFile, c.whole);
        EXPECT_EQ(a->hFile, -1);
        EXPECT_EQ(l->pbyImage, a->pbyImage);  // the later user shares the image loaded
        EXPECT_EQ(l->pbyIndex, a->pbyIndex);
        EXPECT_EQ(l->hFile, -1);
        EXPECT_NE(f->pbyIndex, a->pbyIndex);
        for (const MutTable *table : {f, a, l}) EXPECT_EQ(ReadWord(table), "Main");
        if (c.closeFirstUserFirst) {
            Close(fromFile);
            EXPECT_EQ(ReadWord(a), "Main");
            Close(asking);
            EXPECT_EQ(ReadWord(l), "Main");
            Close(later);
        } else {
            Close(asking);
            Close(later);
            EXPECT_EQ(ReadWord(f), "Main");
            Close(fromFile);
        }
    }
}

TEST_F(SharedImagesTest, ObjectCacheIsBuiltOnceByTheFirstOpen) {
    StoreInstance *a = nullptr;
    StoreInstance *b = nullptr;
    ASSERT_EQ(Open(Request(5, "set", 0, 2), &a), KT_OK);
    ASSERT_EQ(Open(Request(5, "set,b", 0, 1), &b), KT_OK);  // the depth of the first open counts
    const kt::store::ObjectCache *cache = a->tDataCache.ptObjectCache;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(b->tDataCache.ptObjectCache, cache);
    EXPECT_EQ(cache->dwIndexCount, 2u);
    uint64_t available = 0;
    const uint8_t *last = kt::store::LookupObjectCache(&b->tDataCache, tree_.size() - 3, &available);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(last), available), tree_.substr(tree_.size() - 3));
}

TEST_F(SharedImagesTest, ObjectCacheIsEmptyForWholeTreesAndOlderRequests) {
    const LL2Request requests[] = {Request(5, "set", 1, 2), Request(4, "set", 0, 2), Request(5, "set", 0, 0)};
    for (const LL2Request &request : requests) {
        SCOPED_TRACE(request.dwVersion);
        StoreInstance *instance = nullptr;
        ASSERT_EQ(Open(request, &instance), KT_OK);
        ASSERT_NE(instance->tDataCache.ptObjectCache, nullptr);
        EXPECT_EQ(instance->tDataCache.ptObjectCache->dwIndexCount, 0u);
        EXPECT_EQ(kt::store::LookupObjectCache(&instance->tDataCache, 0, nullptr), nullptr);
        Close(instance);
    }
}

// A tree whose root does not decode: the build fails and leaves no object
// cache; the next open, once the tree is sound, builds it.
TEST_F(SharedImagesTest, FailedObjectCacheBuildIsTriedAgain) {
    WriteDataSet("bad", std::string("\x2d\x40\x00\x00\x00\x00", 6));
    StoreInstance *first = nullptr;
    EXPECT_EQ(Open(Request(5, "bad", 0, 1), &first), KT_ERR_NO_MEMORY);
    EXPECT_EQ(first->tDataCache.ptObjectCache, nullptr);

    WriteDataSet("bad", NullChildrenTree(1));
    StoreInstance *second = nullptr;
    ASSERT_EQ(Open(Request(5, "bad", 0, 2), &second), KT_OK);
    ASSERT_NE(second->tDataCache.ptObjectCache, nullptr);
    EXPECT_EQ(second->tDataCache.ptObjectCache->dwIndexCount, 2u);
    EXPECT_NE(kt::store::LookupObjectCache(&second->tDataCache, 3, nullptr), nullptr);
}

// With a file-access context and no open flag the file's tail block is
// checked into the context; the open flag, or no context, checks nothing.
TEST_F(SharedImagesTest, OpenFlagsChooseTheDataCheck) {
    const std::string &dir = dirText_;
    ASSERT_EQ(kt::test::WriteTailBlockFile(dir_.Join("dated.dts"), "TREE", "[DS]\nDate=01 02 2005\n"), KT_OK);
    std::unique_ptr<DataSetRecord, void (*)(DataSetRecord *)> context(_DataSetCreate(0), KTDataSetDelete);
    ASSERT_NE(context, nullptr);
    struct Case {
        const char *name;
        uint32_t openFlag;
        bool withContext;
        StatusCode status;
    };
    const Case cases[] = {
        {"set", 0, true, KT_ERR_READ_SEEK},  // no tail block to check
        {"set", 1, true, KT_OK},
        {"set", 0, false, KT_OK},
        {"dated", 0, true, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " flag " << c.openFlag << " context " << c.withContext);
        StoreInstance *instance = AcquireDts(
            OpenRequest(4, c.name, dir.c_str(), 0, c.openFlag, c.withContext ? context.get() : nullptr), c.status);
        EXPECT_EQ(instance->ptDts != nullptr, c.status == KT_OK);
        Close(instance);
    }
    EXPECT_STREQ(context->sDate, "01 02 2005");
}

}  // namespace
