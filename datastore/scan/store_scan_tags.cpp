// Request code 27: the tags of the object at a position with the words of
// each that match a pattern, by tag number and word index.
#include "datastore/store_access.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tag_cursor.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_string.h"

#include <cstring>

namespace kt::store {

// Walks the tag stream of one object and collects, in two growing arrays, the words that a
// comparer accepts and the tags they belong to. ScanTags loads the object and resets the counts,
// ReadTagStream decodes the entries in order, and Record appends an accepted word and opens a tag
// entry when the tag number changes. The arrays belong to the instance and are reused by its next
// scan, so what slot 10 points to holds only until then or until FreeTagScanResult. A tag's word
// pointer leads into the shared word array.
struct TagScanResult {
    uint64_t qwTagCapacity;
    uint64_t qwWordCapacity;
    uint64_t qwTagCount;
    uint64_t qwWordCount;
    TagScanEntry *ptTags;
    TagScanWord *ptWords;
};

namespace {

constexpr uint64_t kTagStep = 50;
constexpr uint64_t kWordStep = 500;
constexpr uint64_t kScanWordSize = 512;

// Accepts a word that begins with the pattern, as only the pattern's length is compared: "ha"
// takes "Hamburg". Nonzero means a match here, the reverse of the string call's zero.
int DefaultCompare(void *context, const char *word, const char *pattern) {
    (void)context;
    return _StrNICmp(word, pattern, std::strlen(pattern)) == 0 ? 1 : 0;
}

StatusCode NoMemory() { return _ErrorSignal(KT_ERR_NO_MEMORY, "In ScanTags", 1); }

// Relies on words arriving in stream order: a tag's words lie side by side in the array, so only
// the last tag entry can still grow.
StatusCode Record(TagScanResult &result, uint32_t tagNumber, uint32_t previousSeparator, uint32_t wordIndex) {
    // Room is made before a new tag takes its word pointer, which would otherwise lead into the
    // old array.
    if (result.qwWordCount == result.qwWordCapacity) {
        const uint64_t grown = result.qwWordCapacity + kWordStep;
        const auto oldBase = reinterpret_cast<uintptr_t>(result.ptWords);
        auto *words = static_cast<TagScanWord *>(_ReAllocFixed(result.ptWords, 0, grown * sizeof(TagScanWord)));
        if (words == nullptr) return NoMemory();
        // The tags' word pointers follow the moved array.
        for (uint64_t i = 0; i < result.qwTagCount; ++i) {
            // A tag whose words began at index 120 of the old array gets words + 120 in the new
            // one.
            const uintptr_t offset = reinterpret_cast<uintptr_t>(result.ptTags[i].ptWords) - oldBase;
            result.ptTags[i].ptWords = words + offset / sizeof(TagScanWord);
        }
        result.ptWords = words;
        result.qwWordCapacity = grown;
    }
    TagScanEntry *tag = result.qwTagCount != 0 ? &result.ptTags[result.qwTagCount - 1] : nullptr;
    if (tag == nullptr || tag->dwTagNumber != tagNumber) {
        if (result.qwTagCount == result.qwTagCapacity) {
            const uint64_t grown = result.qwTagCapacity + kTagStep;
            auto *tags = static_cast<TagScanEntry *>(_ReAllocFixed(result.ptTags, 0, grown * sizeof(TagScanEntry)));
            if (tags == nullptr) return NoMemory();
            result.ptTags = tags;
            result.qwTagCapacity = grown;
        }
        tag = &result.ptTags[result.qwTagCount++];
        tag->qwKinds = 0;
        tag->dwTagNumber = tagNumber;
        tag->qwWordCount = 0;
        tag->ptWords = result.ptWords + result.qwWordCount;
    }
    // Kinds are single bits so that a tag can gather them: words of kinds 1 and 4 leave 5 in
    // qwKinds.
    const uint64_t kind = previousSeparator == kSepJoin5 ? 2 : previousSeparator == kSepJoin11 ? 4 : 1;
    TagScanWord &word = result.ptWords[result.qwWordCount++];
    word.qwKind = kind;
    word.dwWordIndex = wordIndex;
    tag->qwKinds |= kind;
    ++tag->qwWordCount;
    return KT_OK;
}

StatusCode ReadTagStream(StoreInstance *instance, const CacheObject *object, TagScanResult &result,
                         KTLL2TagCompare compare, void *context, const char *pattern) {
    BitCursor bits = ContentCursor(object);
    TagStreamCursor cursor(bits, WordTable(object->ptDict));
    uint32_t wordIndex = 0;
    uint64_t tagsClosed = 0;
    char word[kScanWordSize];
    for (;;) {
        TagStreamEntry entry;
        const StatusCode status = cursor.Next(&entry);
        if (status != KT_OK) return status;
        // A descriptor never ends this walk, whatever its separator.
        if (entry.IsDescriptor()) continue;
        if (entry.IsWord()) {
            // A word that ReadDict cannot give is passed over without an error; a null pattern
            // accepts every word that is read.
            if (ReadDict(entry.payload, entry.kind, word, sizeof word, object->ptDict) == KT_OK &&
                (pattern == nullptr || compare(context, word, pattern) != 0)) {
                const StatusCode recorded = Record(result, entry.tagNumber, entry.previous, wordIndex);
                if (recorded != KT_OK) return recorded;
            }
            // Rejected words count too: if only the third word of a tag matches, its index is 2.
            ++wordIndex;
        }
        if (!entry.Joined()) {
            wordIndex = 0;
            ++tagsClosed;
        }
        if (entry.EndsStream()) break;
    }
    (void)instance;
    return tagsClosed != 0 ? KT_OK : kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "tags not closed");
}

}  // namespace

StatusCode ScanTags(StoreInstance *instance, LL2Request *request) {
    CacheObject *object = nullptr;
    StatusCode status = CreateCacheObject(&object, instance, KT_LL2_SLOT(request, 5));
    if (status != KT_OK) return status;
    if (instance->ptTagScan == nullptr) {
        instance->ptTagScan = static_cast<TagScanResult *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(TagScanResult)));
        if (instance->ptTagScan == nullptr) {
            DestroyCacheObject(instance, object);
            return NoMemory();
        }
    }
    TagScanResult &result = *instance->ptTagScan;
    result.qwTagCount = 0;
    result.qwWordCount = 0;
    auto compare = reinterpret_cast<KTLL2TagCompare>(KT_LL2_SLOT(request, 6));
    if (compare == nullptr) compare = DefaultCompare;
    status = ReadTagStream(instance, object, result, compare, reinterpret_cast<void *>(KT_LL2_SLOT(request, 7)),
                           reinterpret_cast<const char *>(KT_LL2_SLOT(request, 8)));
    DestroyCacheObject(instance, object);
    if (status != KT_OK) return status;
    // Only the low half of the slot takes the count; its upper 32 bits are kept. A failed scan has
    // returned before this and leaves slots 9 and 10 as they were.
    KT_LL2_SLOT(request, 9) = (KT_LL2_SLOT(request, 9) & ~0xffffffffull) | static_cast<uint32_t>(result.qwTagCount);
    KT_LL2_SLOT(request, 10) = reinterpret_cast<uint64_t>(result.ptTags);
    return KT_OK;
}

// Clearing the pointer lets a later scan start with a new zeroed result and makes a second call do
// nothing.
void FreeTagScanResult(StoreInstance *instance) {
    TagScanResult *result = instance->ptTagScan;
    if (result == nullptr) return;
    KTFreeFixed(result->ptTags);
    KTFreeFixed(result->ptWords);
    KTFreeFixed(result);
    instance->ptTagScan = nullptr;
}

}  // namespace kt::store
