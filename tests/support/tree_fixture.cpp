// The test store over tree and dictionary bytes: loading, object chains,
// and the release of everything before the kernel stops.
#include "support/tree_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "datastore/tree/store_data_cache.h"
#include "datastore/store_string_buffer.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::test {
namespace {

// More objects than any tree of the tests nests.
constexpr int kDeepestPath = 4096;

// Gives an open read-only descriptor that the caller must close, or -1 when the file can't be
// opened. Writing a name again truncates the earlier file, so one TreeStore can be opened several
// times in the same directory.
int OpenWritten(const TempDir &dir, const char *name, const std::vector<uint8_t> &bytes) {
    const std::string path = dir.WriteFile(name, std::string_view(reinterpret_cast<const char *>(bytes.data()),
                                                                  bytes.size()));
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

StatusCode TreeStore::Open(const std::vector<uint8_t> &tree, const std::vector<uint8_t> &dictionary, Mode mode,
                           uint64_t treeSize) {
    // Reopening starts from an empty store; objects loaded before this call are destroyed and
    // their pointers no longer valid.
    Close();
    const int dictFile = OpenWritten(dir_, "data.tpx", dictionary);
    if (dictFile < 0) return KT_ERR_READ_SEEK;
    StatusCode status = store::LoadTpxImage(&dictionary_, dictFile, 2);
    close(dictFile);
    dictionary_.hFile = -1;  // held whole: no reads from the file
    if (status != KT_OK) return status;
    status = store::SetupAlias(&dictionary_.tAlias, dictionary_.pbyAlias, dictionary_.qwAliasSize);
    if (status == KT_OK) status = store::StringBuffer_Init(&instance_.tTagText, store::kTagTextCapacity);
    // Set before the status check, because Close returns at once while this is false and a
    // half-built store would then keep its dictionary.
    open_ = true;
    if (status != KT_OK) {
        Close();
        return status;
    }

    // In Image mode the cache is handed a pointer into this copy, so it must not change or be
    // resized until Close has purged the cache.
    tree_ = tree;
    // A treeSize of 0 stands for the dictionary's own size, so a limit of zero can't be asked for
    // here.
    const uint64_t limit = treeSize != 0 ? treeSize : dictionary_.qwTreeSize;
    if (mode == Mode::File) {
        treeFile_ = OpenWritten(dir_, "data.dts", tree_);
        if (treeFile_ < 0) {
            Close();
            return KT_ERR_READ_SEEK;
        }
        store::InitialiseDataCache(&instance_.tDataCache, treeFile_, nullptr, 0, limit, 0);
    } else {
        store::InitialiseDataCache(&instance_.tDataCache, -1, tree_.data(), tree_.size(), limit, 0);
    }
    instance_.ptDict = &dictionary_;
    return KT_OK;
}

void TreeStore::Close() {
    if (!open_) return;
    // Objects go first, while the instance and the dictionary it points to still exist; the tree
    // file and bytes go after the cache that reads them.
    for (store::CacheObject *object : loaded_) store::DestroyCacheChain(&instance_, object);
    loaded_.clear();
    store::PurgeDataCache(&instance_.tDataCache);
    store::StringBuffer_DeInit(&instance_.tTagText);
    store::FreeInstanceCaches(&instance_);
    store::FreeMutTableBlocks(&dictionary_);
    if (treeFile_ >= 0) close(treeFile_);
    treeFile_ = -1;
    // Fresh values drop pointers to what was just freed, so the next Open starts clean.
    dictionary_ = store::MutTable{};
    instance_ = store::StoreInstance{};
    tree_.clear();
    open_ = false;
}

StatusCode TreeStore::Load(uint64_t position, store::CacheObject **object) {
    *object = nullptr;
    store::CacheObject *created = nullptr;
    StatusCode status = store::CreateCacheObject(&created, &instance_, position);
    if (status != KT_OK) return status;
    status = store::DecodeObjectContents(created, &instance_);
    if (status != KT_OK) {
        store::DestroyCacheObject(&instance_, created);
        return status;
    }
    // From here the store owns the object, and Close or Release destroys it.
    loaded_.push_back(created);
    *object = created;
    return KT_OK;
}

StatusCode TreeStore::LoadPath(uint64_t position, store::CacheObject **head) {
    *head = nullptr;
    std::vector<store::CacheObject *> chain;  // from position up to the root
    // The root is read at offset 0, which is also where the upward walk ends.
    uint64_t at = position == store::kRootPosition ? 0 : position;
    StatusCode status = KT_OK;
    for (int depth = 0; status == KT_OK; ++depth) {
        store::CacheObject *object = nullptr;
        status = depth < kDeepestPath ? store::CreateCacheObject(&object, &instance_, at) : KT_ERR_LL2_INCONSISTENT;
        if (status != KT_OK) break;
        if (!chain.empty()) chain.back()->ptParent = object;
        chain.push_back(object);
        if (at == 0) break;
        // Each step must move strictly towards 0: a zero offset would stay in place, and one
        // larger than the position would wrap the unsigned subtraction. From 100, offsets 30 and
        // 70 lead to 70 and then 0.
        if (object->qwEncOffset == 0 || object->qwEncOffset > at) {
            status = KT_ERR_LL2_INCONSISTENT;
            break;
        }
        at -= object->qwEncOffset;
    }
    // Runs from the root down, so each object's parent is complete before the object itself is
    // decoded.
    for (auto it = chain.rbegin(); it != chain.rend() && status == KT_OK; ++it) {
        store::CacheObject *object = *it;
        if (object->wObjectCode != KT_OBJ_RANGE) status = store::DecodeObjectContents(object, &instance_);
        if (status == KT_OK) store::CalculateAncillarySize(object);
        if (status == KT_OK && object->wObjectCode == KT_OBJ_RANGE) {
            status = store::CreateRangeFromData(object, &instance_);
        }
    }
    if (status != KT_OK) {
        // The front is the deepest object, and its parent links reach the others, so one call
        // frees the whole partial chain.
        if (!chain.empty()) store::DestroyCacheChain(&instance_, chain.front());
        return status;
    }
    loaded_.push_back(chain.front());
    *head = chain.front();
    return KT_OK;
}

TagPairs TagList(const LLDTag *tags, uint32_t count) {
    TagPairs out;
    for (uint32_t i = 0; i < count; ++i) {
        // A std::string can't be built from a null pointer; the marker also keeps a tag without
        // text distinct from one with empty text.
        out.emplace_back(tags[i].wTagNum, tags[i].sTagData != nullptr ? tags[i].sTagData : "<none>");
    }
    return out;
}

void TreeStore::Release(store::CacheObject *object) {
    // Only a pointer that Load or LoadPath returned matches; null or a chain's parent is ignored.
    // Erasing the entry keeps Close from destroying the object a second time.
    for (auto it = loaded_.begin(); it != loaded_.end(); ++it) {
        if (*it == object) {
            store::DestroyCacheChain(&instance_, object);
            loaded_.erase(it);
            return;
        }
    }
}

}  // namespace kt::test
