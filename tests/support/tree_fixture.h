// A minimal store instance over a tree and a dictionary built in memory, for
// tests of the tree decoder and of what builds on it: the dictionary is
// loaded whole from a temporary file into a MutTable (with its alias search
// state), the tree is served through the instance's DataCache from a
// whole-file image or through the file itself, and the instance's tag text
// buffer is set up. Objects loaded through it are destroyed by Close.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "support/writers/dictionary_writer.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

class TreeStore {
public:
    enum class Mode { Image, File };

    TreeStore() = default;
    ~TreeStore() { Close(); }
    TreeStore(const TreeStore &) = delete;
    TreeStore &operator=(const TreeStore &) = delete;

    // Opens the store over the tree bytes and the dictionary bytes. The
    // tree size (the data cache's limit) is the dictionary's unless given.
    // 0 or the dictionary loader's status. Needs the library started.
    StatusCode Open(const std::vector<uint8_t> &tree, const std::vector<uint8_t> &dictionary, Mode mode = Mode::Image,
                    uint64_t treeSize = 0);
    // Destroys the objects loaded, frees the dictionary and the cache.
    void Close();

    store::StoreInstance &Instance() { return instance_; }
    store::MutTable &Dictionary() { return dictionary_; }

    // Creates the object at position and decodes its contents, alone (no
    // parent, no ancillary length). On failure *object is none.
    StatusCode Load(uint64_t position, store::CacheObject **object);
    // Creates the chain of objects from position up to the root through the
    // encapsulating offsets and completes it from the top down as
    // positioning does: contents by code, then the ancillary length, then a
    // range's contents. *head is the object at position; none on failure.
    StatusCode LoadPath(uint64_t position, store::CacheObject **head);
    // Destroys an object (with its parents, for a chain) before Close.
    void Release(store::CacheObject *object);

private:
    TempDir dir_;
    bool open_ = false;
    int treeFile_ = -1;
    std::vector<uint8_t> tree_;
    store::MutTable dictionary_;
    store::StoreInstance instance_;
    std::vector<store::CacheObject *> loaded_;  // heads of what Load and LoadPath gave
};

// Tags as (number, text) pairs, for comparisons that print them.
using TagPairs = std::vector<std::pair<uint32_t, std::string>>;
TagPairs TagList(const LLDTag *tags, uint32_t count);

// A test with the kernel started (the plain allocator with statistics, so
// that tests can limit memory) and a TreeStore that is closed before the
// kernel stops.
class TreeTest : public MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
    void TearDown() override {
        store_.Close();
        MemoryTest::TearDown();
    }
    // Builds the tree, then the dictionary, and opens the store over them.
    void OpenBuilt(TreeWriter &tree, DictionaryWriter &dictionary, TreeStore::Mode mode = TreeStore::Mode::Image) {
        treeBytes_ = tree.Build();
        dictBytes_ = dictionary.Build();
        ASSERT_EQ(store_.Open(treeBytes_, dictBytes_, mode), KT_OK);
    }
    // Loads the object at position alone; fails the test when it does not load.
    store::CacheObject *LoadOk(uint64_t position) {
        store::CacheObject *object = nullptr;
        const StatusCode status = store_.Load(position, &object);
        EXPECT_EQ(status, KT_OK) << "object at " << position;
        return object;
    }
    store::CacheObject *LoadPathOk(uint64_t position) {
        store::CacheObject *object = nullptr;
        const StatusCode status = store_.LoadPath(position, &object);
        EXPECT_EQ(status, KT_OK) << "path to " << position;
        return object;
    }

    TreeStore store_;
    std::vector<uint8_t> treeBytes_;
    std::vector<uint8_t> dictBytes_;
};

}  // namespace kt::test
