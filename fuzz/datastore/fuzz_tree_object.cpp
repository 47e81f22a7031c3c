// Decodes tree objects from arbitrary bytes taken as a tree image over a
// small fixed dictionary: objects in file order with their chains of
// ancestors (headers, descriptors, contents by code, ancillary lengths,
// ranges with their sub-objects), and one object at a position that the
// input's last bytes choose, decoded alone. Inputs of odd length decode the
// chains as the moves do (tags checked, their texts assembled later), and
// the texts assembled for a reader must then equal those decoded whole.
// Any input must give statuses: no read outside the input, no crash,
// nothing left allocated.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/store_string_buffer.h"
#include "datastore/tree/store_tree.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace fuzz_tree_object {

// A dictionary of the words LONDON, HIGH, STREET, 12, 12A, "3" 18 "Block 12",
// A, BOX, FLAT, AB1, REAR, 1, 2 (entries 0 to 12) with alias forms for HIGH
// (street), BOX (PO box 7) and FLAT (premise); the seeds of the corpus refer
// to these entries.
const uint8_t kDictionary[] = {
    0xd0, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4a, 0x01, 0x00, 0x00,
    0x7e, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7e, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x80, 0x4c, 0x4f, 0x4e, 0x44, 0x4f, 0x4e, 0x06, 0x80, 0x48, 0x49, 0x47, 0x48, 0x08, 0x80,
    0x53, 0x54, 0x52, 0x45, 0x45, 0x54, 0x04, 0x80, 0x31, 0x32, 0x05, 0x80, 0x31, 0x32, 0x41, 0x0c,
    0x80, 0x33, 0x12, 0x42, 0x6c, 0x6f, 0x63, 0x6b, 0x20, 0x31, 0x32, 0x03, 0x80, 0x41, 0x05, 0x80,
    0x42, 0x4f, 0x58, 0x06, 0x80, 0x46, 0x4c, 0x41, 0x54, 0x05, 0x80, 0x41, 0x42, 0x31, 0x06, 0x80,
    0x52, 0x45, 0x41, 0x52, 0x03, 0x80, 0x31, 0x03, 0x80, 0x32, 0xf5, 0x78, 0x2b, 0x6d, 0xfd, 0x78,
    0x2b, 0x6d, 0xfb, 0x78, 0x2b, 0x6d, 0xe3, 0x78, 0x2b, 0x6d, 0xef, 0x78, 0x2b, 0x6d, 0xea, 0x78,
    0x2b, 0x6d, 0xde, 0x78, 0x2b, 0x6d, 0xdb, 0x78, 0x2b, 0x6d, 0xc6, 0x78, 0x2b, 0x6d, 0xcc, 0x78,
    0x2b, 0x6d, 0xcb, 0x78, 0x2b, 0x6d, 0xb1, 0x78, 0x2b, 0x6d, 0xb2, 0x78, 0x2b, 0x6d, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x01, 0x35, 0x30, 0x30, 0x30, 0x37, 0x42, 0x4f, 0x58,
    0x05, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x30, 0x50, 0x42, 0x16, 0x01, 0x33, 0x30, 0x30,
    0x30, 0x30, 0x48, 0x49, 0x47, 0x48, 0x05, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x48,
    0x49, 0x17, 0x80, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x46, 0x4c, 0x41, 0x54, 0x05, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x30, 0x32, 0x46, 0x4c, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
};

constexpr int kObjectsPerInput = 32;
constexpr int kDeepestChain = 64;

kt::store::MutTable gDictionary;
bool gReady = false;

bool LoadDictionary() {
    char path[kt::fuzz::kTempPatternSize];
    kt::fuzz::TempPattern(path, "tree_object.");
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    unlink(path);
    bool ok = write(fd, kDictionary, sizeof kDictionary) == static_cast<ssize_t>(sizeof kDictionary) &&
              kt::store::LoadTpxImage(&gDictionary, fd, 2) == KT_OK;
    close(fd);
    gDictionary.hFile = -1;
    ok = ok && kt::store::SetupAlias(&gDictionary.tAlias, gDictionary.pbyAlias, gDictionary.qwAliasSize) == KT_OK;
    return ok;
}

// The texts that a reader's sink receives, with their tag numbers.
class CollectingSink final : public kt::store::TagTextSink {
public:
    StatusCode Begin(uint32_t count) override {
        named = count;
        return KT_OK;
    }
    StatusCode Put(uint32_t index, uint32_t tagNumber, const char *text, uint64_t size) override {
        // Texts come in tag order, within the count named, whole.
        if (index != tags.size() || index >= named) __builtin_trap();
        if (text != nullptr && (size == 0 || text[size - 1] != '\0')) __builtin_trap();
        tags.emplace_back(tagNumber, text != nullptr ? std::string(text) : std::string());
        return KT_OK;
    }
    uint32_t named = 0;
    std::vector<std::pair<uint32_t, std::string>> tags;
};

// An object whose tags were only checked: the texts assembled for a reader
// equal those of the whole decode that follows.
void CompareDeferredTags(kt::store::StoreInstance *instance, kt::store::CacheObject *object) {
    if (!object->bTagsPending) return;
    CollectingSink sink;
    uint32_t used = 0;
    const StatusCode assembled = kt::store::AssembleTags(instance, object, sink, &used);
    const StatusCode decoded = kt::store::EnsureObjectTags(instance, object);
    // The check passed: only memory can refuse the texts now.
    if ((assembled != KT_OK && assembled != KT_ERR_NO_MEMORY) || (decoded != KT_OK && decoded != KT_ERR_NO_MEMORY)) {
        __builtin_trap();
    }
    if (assembled != KT_OK || decoded != KT_OK) return;
    if (used != sink.tags.size() || used != object->wTagCount) __builtin_trap();
    for (uint32_t i = 0; i < used; ++i) {
        const char *text = object->ptTag[i].sTagData != nullptr ? object->ptTag[i].sTagData : "";
        if (sink.tags[i].first != object->ptTag[i].wTagNum || sink.tags[i].second != text) __builtin_trap();
    }
}

// The chain from position up to the object at 0 through the encapsulating
// offsets, completed from the top down as positioning does (with
// deferTags, as the moves do). *head is the object at position whenever it
// could be created, also on failure.
StatusCode LoadChain(kt::store::StoreInstance *instance, uint64_t position, bool deferTags,
                     kt::store::CacheObject **head) {
    *head = nullptr;
    kt::store::CacheObject *chain[kDeepestChain];
    int count = 0;
    uint64_t at = position;
    StatusCode status = KT_OK;
    while (status == KT_OK) {
        if (count == kDeepestChain) {
            status = KT_ERR_LL2_INCONSISTENT;
            break;
        }
        kt::store::CacheObject *object = nullptr;
        status = kt::store::CreateCacheObject(&object, instance, at);
        if (status != KT_OK) break;
        if (count > 0) chain[count - 1]->ptParent = object;
        chain[count++] = object;
        if (at == 0) break;
        if (object->qwEncOffset == 0 || object->qwEncOffset > at) {
            status = KT_ERR_LL2_INCONSISTENT;
        } else {
            at -= object->qwEncOffset;
        }
    }
    for (int i = count - 1; i >= 0 && status == KT_OK; --i) {
        kt::store::CacheObject *object = chain[i];
        if (object->wObjectCode != KT_OBJ_RANGE) {
            status = kt::store::DecodeObjectContents(object, instance, deferTags);
        }
        if (status == KT_OK) kt::store::CalculateAncillarySize(object);
        if (status == KT_OK && object->wObjectCode == KT_OBJ_RANGE) {
            status = kt::store::CreateRangeFromData(object, instance);
        }
    }
    if (status == KT_OK) {
        for (int i = 0; i < count; ++i) CompareDeferredTags(instance, chain[i]);
    }
    if (count > 0) *head = chain[0];
    return status;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    gReady = LoadDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!gReady || size == 0) return 0;
    kt::store::StoreInstance instance;
    if (kt::store::StringBuffer_Init(&instance.tTagText, kt::store::kTagTextCapacity) != KT_OK) return 0;
    kt::store::InitialiseDataCache(&instance.tDataCache, -1, data, size, size, 0);
    instance.ptDict = &gDictionary;

    uint64_t at = 0;
    for (int i = 0; i < kObjectsPerInput && at < size; ++i) {
        kt::store::CacheObject *head = nullptr;
        LoadChain(&instance, at, (size & 1) != 0, &head);
        if (head == nullptr) break;
        const uint64_t next = head->qwPos + head->qwSize + head->qwAncLength;
        kt::store::DestroyCacheChain(&instance, head);
        if (next <= at) break;
        at = next;
    }

    if (size >= 2) {
        const uint64_t position = (static_cast<uint64_t>(data[size - 2]) << 8 | data[size - 1]) % size;
        kt::store::CacheObject *object = nullptr;
        if (kt::store::CreateCacheObject(&object, &instance, position) == KT_OK) {
            kt::store::CalculateAncillarySize(object);
            kt::store::DecodeObjectContents(object, &instance);
            kt::store::DestroyCacheObject(&instance, object);
        }
    }
    kt::store::PurgeDataCache(&instance.tDataCache);
    kt::store::StringBuffer_DeInit(&instance.tTagText);
    kt::store::FreeInstanceCaches(&instance);
    return 0;
}

}  // namespace fuzz_tree_object
