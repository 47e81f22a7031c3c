// The tree file's bit-packed objects: bounded bit reading through the
// prefix-code tables, and the decoding of one object into a CacheObject
// (header, ancillary descriptors, tags with their dictionary words, range
// and PO box contents, ancillary length).
#pragma once

#include <cstdint>
#include <cstring>

#include "datastore/tree/store_tag_stream.h"
#include "datastore/tree/store_word_cache.h"
#include "datastore/words/store_dictionary.h"
#include "kernel/strings/kt_bits.h"
#include "kt_lld.h"
#include "kt_store.h"

namespace kt::store {

struct AdsRecord;
struct CacheSlot;
struct DataCache;
struct MutTable;
struct StoreInstance;
struct StringBuffer;
struct WordCache;

constexpr uint64_t kLastChild = 0xffffffffull;  // next offset of a last child
constexpr uint64_t kRootPosition = 0xffffffffull;
constexpr int32_t kNoAdsLevel = 0xffff;
constexpr uint32_t kNoCode = 0xffff;
constexpr uint32_t kPremiseEmptyTag = 0x1;     // CacheObject flag bit 0

// The bytes of one object are read through the kernel's bounded bit reader.
using kt::BitCursor;
using kt::ReadBits;
using kt::SkipBits;

// The first row of table whose prefix equals the next bits; on a match the
// cursor passes prefix and payload and *payload (when given) receives the
// payload. No match (also when the bytes end inside a prefix or payload):
// the end row, cursor and payload untouched.
const BitPattern *MatchBitPattern(BitCursor &cursor, const BitPattern *table, uint32_t *payload);

// Decoders of the header fields: 0xffff / 0xffffffff when no row matches.
uint32_t DecodeObjectType(BitCursor &cursor);  // sets the position to 0 first
uint64_t DecodeEncapsulating(BitCursor &cursor);
uint64_t DecodeNext(BitCursor &cursor);

// The three header fields of an object, decoded as the three decoders above
// one after the other would decode them (from bit 0).
struct HeaderFields {
    uint32_t code = kNoCode;
    uint64_t encapsulating = kLastChild;
    uint64_t next = kLastChild;
};
// True with every field set and the cursor past the next offset. False when
// a field does not decode: the fields before it are set; code stays kNoCode
// when the type does not decode, encapsulating kLastChild when that offset
// does not.
bool DecodeHeaderFields(BitCursor &cursor, HeaderFields *fields);

struct AncillaryDescriptor {
    uint32_t dwObjectCode;
    uint32_t dwLevel;
    uint64_t qwSize;
};

// One decoded tree object, owned by the store instance that loaded it.
struct CacheObject {
    uint64_t qwPos = 0;
    uint64_t qwSize = 0;           // header and contents in bytes
    uint64_t qwAncLength = 0;
    uint64_t qwEncOffset = 0;
    uint64_t qwNextOffset = 0;     // kLastChild for a last child
    uint64_t qwHeaderBits = 0;     // where the contents begin
    uint64_t qwMemberCount = 0;    // of a range object
    const uint8_t *pbyData = nullptr;  // first byte of the object
    uint64_t qwDataAvail = 0;      // bytes readable from pbyData
    uint64_t qwAncCount = 0;
    AncillaryDescriptor *ptAnc = nullptr;
    LLDTag *ptTag = nullptr;
    RangeObject *ptRange = nullptr;
    CacheSlot *ptSlot = nullptr;   // the DataCache slot that holds the bytes, or none
    uint64_t qwSlotKey = 0;        // user key under which the slot is held
    CacheObject *ptParent = nullptr;
    uint32_t wObjectCode = 0;
    uint32_t wTagCount = 0;
    uint32_t dwFlags = 0;
    bool bTagsPending = false;     // tags checked, their texts not assembled yet
    // The instance's held stream slot that the header decode filled (it may
    // have been taken by another object since).
    const TagStreamItems *ptHeldItems = nullptr;
    int32_t iAdsLevel = kNoAdsLevel;
    AdsRecord *ptAds = nullptr;    // owning additional data set, none for the main tree
    MutTable *ptDict = nullptr;
};

// Separator codes of tag stream items (the result codes of gatTagBits).
constexpr uint32_t kSepEndStream = 0;  // a word that ends the stream
constexpr uint32_t kSepEndTag = 1;     // a word that ends its tag
constexpr uint32_t kSepJoin5 = 2;      // a word followed by the byte 5
constexpr uint32_t kSepSkipTag = 3;    // no word: skips one tag number
constexpr uint32_t kSepJoin11 = 4;     // a word followed by the byte 11

// Bits of the ancillary descriptor behind an item of index kind 8.
constexpr uint32_t kDescriptorBits = 32;

// The gatIxBitPrefix entry through which tree objects reference the words of
// the dictionary: its entry row (row 0 without a dictionary). Tag streams, PO
// boxes and range contents (start and suffix words) all enter it there.
// Inline: every walk of an object's contents begins with it.
inline const BitPattern *WordTable(const MutTable *dictionary) {
    return gatIxBitPrefix + (dictionary != nullptr ? dictionary->dwEntryRow : 0);
}

// A cursor over the object's readable bytes, at its header bit count.
inline BitCursor ContentCursor(const CacheObject *object) {
    return BitCursor{object->pbyData, object->qwDataAvail, object->qwHeaderBits};
}

// Reads one tag stream item: its separator code and, for codes 0, 1, 2 and
// 4, the index kind and payload of its word (kind 8: an ancillary
// descriptor follows). Code 3 gives kind 6 without a word. A separator that
// does not match gives kind 0xffff; an index code that does not match gives
// kind and separator 0xffff.
void InfoType(BitCursor &cursor, const BitPattern *indexTable, uint32_t *kind, uint32_t *separator,
              uint32_t *payload);

// Gets the object's bytes from the cache (length 0), decodes the header and
// the ancillary descriptors. 0; -2402 for an undecodable header (the slot is
// given back); the cache's -2410, -1001 or read status as they are.
// With items, a tagged object's stream items go there for its tag decode.
StatusCode ReadAndDecodeObjectHeader(DataCache *cache, uint64_t position, CacheObject *object,
                                     TagStreamItems *items = nullptr);

// Allocates a CacheObject at position and decodes its header (objects at or
// above the tree size of an instance with additional data sets come from
// those sets). -1001 when memory runs out; ReadAndDecodeObjectHeader's
// statuses. On failure *object is none.
StatusCode CreateCacheObject(CacheObject **object, StoreInstance *instance, uint64_t position);

// The same into a caller-owned record (reset first), for objects that live
// only while one decoding step runs; ClearCacheObject frees what such a
// record owns and gives its slot back (also after a failed InitCacheObject).
StatusCode InitCacheObject(CacheObject *object, StoreInstance *instance, uint64_t position);
void ClearCacheObject(StoreInstance *instance, CacheObject *object);
// Whether the record holds anything that ClearCacheObject gives back (tags,
// a range, descriptors or a slot): a record that holds nothing may simply
// be dropped.
inline bool HoldsAnything(const CacheObject *object) {
    return object->ptTag != nullptr || object->ptRange != nullptr || object->ptAnc != nullptr ||
           object->ptSlot != nullptr;
}

// Frees the object and everything it owns, gives its slot back; returns its
// parent. DestroyCacheChain does this up the parent links.
CacheObject *DestroyCacheObject(StoreInstance *instance, CacheObject *object);
void DestroyCacheChain(StoreInstance *instance, CacheObject *object);

// From the header bit count: passes the object's contents, collects its
// ancillary descriptors (tag streams) and sets its size. Refetches the
// object's bytes with a longer length when a stream runs towards the end of
// its cache slot. 0, -2406 (undecodable contents, descriptors freed), -1001,
// or the cache's status of a refetch.
// With items, a tagged object's stream items go there (they belong to no
// object when the pass fails).
StatusCode CreateAncillary(DataCache *cache, CacheObject *object, TagStreamItems *items = nullptr);

// Sets the object's ancillary length from its ancestors' descriptors (the
// ancestors complete, ancillary lengths included); a range's is multiplied
// by its member count.
void CalculateAncillarySize(CacheObject *object);
// The nearest of object and its ancestors that carries ancillary
// descriptors, or none.
const CacheObject *NearestDescribed(const CacheObject *object);
// CalculateAncillarySize with NearestDescribed of the object's parent
// given: a walk over the children of one parent finds it once for all.
void CalculateAncillarySize(CacheObject *object, const CacheObject *described);

// Decodes the contents of a loaded object by its code: 5 PO box, 1 range,
// 9 nothing, 10 root (next offset = tree size - size), others tags. A range
// needs its ancillary length first (its sub-objects follow the ancillary
// bytes). Tag texts are assembled in the instance's tag text buffer. On
// failure the object keeps no tags and no range object.
//   DecodeTags: -2406 for a stream that does not decode, names no tag, has
//     a skip behind a joined word or more words than tags; -2405; -1001.
//   CreatePOBoxFromData: -2406, -2405, -1001 ("CreatePOBoxFromData").
//   CreateRangeFromData: -2406 (also a range or a stray object among the
//     sub-objects), -2412 (type above 2), -2413 (empty start word), -2405,
//     -1001. Reaching the end of the data while looking for sub-objects is
//     no error.
// With deferTags, a tagged object only has its tags checked (CheckTags):
// their texts are assembled when a reader asks (EnsureObjectTags).
StatusCode DecodeObjectContents(CacheObject *object, StoreInstance *instance, bool deferTags = false);
StatusCode DecodeTags(CacheObject *object, StoreInstance *instance);
// Reads the tag stream and every word in it as DecodeTags does and fails
// as it would (memory apart), sets the object's flags, and leaves the tags
// pending: no tag array, a tag count of 0 and bTagsPending set. An object of
// an additional data set, or a premise with an empty word, is decoded whole.
StatusCode CheckTags(CacheObject *object, StoreInstance *instance);
// Assembles the tags of an object whose tags are pending; 0 when they are
// not. DecodeTags's statuses (the object stays pending on failure).
StatusCode EnsureObjectTags(StoreInstance *instance, const CacheObject *object);
// EnsureObjectTags for every object of the instance's stack.
StatusCode EnsureStackTags(StoreInstance *instance);

// Receives the tag texts of an object in tag order, for a reader that keeps
// them in storage of its own.
class TagTextSink {
public:
    // Before the first text: the number of tags the stream names (at least
    // the number of texts that follow).
    virtual StatusCode Begin(uint32_t count) = 0;
    // The text of tag index (size bytes with its terminator; none: a tag
    // without a word) and its tag number.
    virtual StatusCode Put(uint32_t index, uint32_t tagNumber, const char *text, uint64_t size) = 0;

protected:
    ~TagTextSink() = default;
};

// Assembles the tag texts of an object whose tags are pending into sink,
// leaving the object as it is. DecodeTags's statuses and the sink's; *used
// receives the number of texts put.
StatusCode AssembleTags(StoreInstance *instance, const CacheObject *object, TagTextSink &sink, uint32_t *used);
StatusCode CreateRangeFromData(CacheObject *object, StoreInstance *instance);
StatusCode CreatePOBoxFromData(CacheObject *object, StoreInstance *instance);

// The number of objects from object up the parent links (stopping at the
// root) of the main tree, or of an additional data set without a level
// there, that carry code.
uint32_t CountSameTypeAncestors(const CacheObject *object, uint32_t code);

// Whether words of the dictionary may come from the cache: they may unless
// the dictionary shows index numbers.
inline bool WordCacheServes(const WordCache *cache, const MutTable *dictionary) {
    return cache != nullptr && dictionary != nullptr && dictionary->bDisplay == 0 &&
           (dictionary->ptSecondary == nullptr || dictionary->ptSecondary->bDisplay == 0);
}

// ReadTagWord for a word that the cache does not give: read from the
// dictionary, and kept in the cache when it serves the dictionary.
StatusCode ReadUncachedTagWord(WordCache *cache, uint32_t payload, uint32_t kind, const MutTable *dictionary,
                               char *word, uint64_t *length);

// ReadDict of the word into word (room for any word: kMaxWordLength + 1
// bytes), through the word cache when one is given and the dictionary
// shows words (not their index numbers); *length receives the length of the
// text up to its terminator. ReadDict's statuses. Inline: the match scans
// read a word of every candidate they walk, nearly all from the cache.
inline StatusCode ReadTagWord(WordCache *cache, uint32_t payload, uint32_t kind, const MutTable *dictionary,
                              char *word, uint64_t *length) {
    if (WordCacheServes(cache, dictionary)) {
        if (const CachedWord *hit = cache->Find(dictionary, kind, payload)) {
            // The whole text field, terminator included: a copy of a known
            // size is a few moves, one of the word's own length a string
            // instruction. word has room for any word.
            std::memcpy(word, hit->sText, sizeof hit->sText);
            *length = hit->byLength;
            return KT_OK;
        }
    }
    return ReadUncachedTagWord(cache, payload, kind, dictionary, word, length);
}

// Appends the word (kind, payload) at the end of buffer (a null buffer
// becomes empty first), then the alias forms that the dictionary's alias
// area gives for it under the object's code, level and tagNumber, each
// behind the byte 5 or 11 as its alias flags and previousSeparator say.
// 0, -2405 (unreadable word) or -1001. With words, the word's text is
// taken from that cache of the instance when it holds it, and kept there.
StatusCode AppendTagWord(StringBuffer *buffer, uint32_t kind, uint32_t payload, const CacheObject *object,
                         uint32_t tagNumber, uint32_t previousSeparator, WordCache *words = nullptr);

// Moves the tags of a range's sub-object (child) to the range item that it
// stands for, joining the item's own prefix tag with them. The child keeps
// no tags afterwards. 0 or -1001 (both keep what they owned).
StatusCode AttachRangeItemTags(RangeItem *item, CacheObject *child);

// The tag number of every item of a range: a width bit (set: 1 bit per
// item, clear: 4), then the numbers in chain order. 0 or -2406.
StatusCode ReadRangeTagNumbers(BitCursor &cursor, RangeObject *range);

// How a reader counts the level of an element (code) from a range up.
using LevelCounter = uint32_t (*)(const CacheObject *object, uint32_t code);
// The element of one item: code at the level that counter gives from range.
void SetRangeElement(RangeItem *item, const CacheObject *range, uint32_t code, LevelCounter counter);
// Two items stand for a postcode and a PO box, otherwise the last for a premise.
void SetRangeElements(const CacheObject *range, RangeObject *contents, LevelCounter counter);

// Alias forms of a word: whether a form with these alias flags is used
// after an item of separator code previous (a form restricted by the flags
// 0x04, 0x08, 0x10 is used when one of its set restrictions holds), and the
// byte that joins it to the word (5 or 11).
bool AliasFormUsable(uint32_t flags, uint32_t previous);
char AliasJoinByte(uint32_t flags, uint32_t previous);

// A range start word is the item's member part (its trailing digits, or
// else its last character) behind an optional prefix; the prefix is the
// text of a tag, which may begin with its tag number in digits and the byte
// 18 ("3\x12" "BLOCK 12": tag 3, text "BLOCK ", number 12).
struct RangeStartPrefix {
    bool present = false;    // the word has characters before its member part
    const char *text = nullptr;  // the tag's text within the word (behind the byte 18)
    uint64_t length = 0;     // its length, up to the member part (may be 0)
    uint32_t tagNumber = 0;  // the digits before the byte 18; 0 without one
};

// Splits a range start word (terminated): sets the item's member (letter:
// bIsNumeric 0 and the character in dwNum; number: bIsNumeric 1, dwNum and
// its digit count bySize) and gives the prefix into *prefix, which points
// into text. 0, or -2413 for an empty text (item and prefix untouched).
StatusCode SplitRangeStart(RangeItem *item, const char *text, RangeStartPrefix *prefix);

// Splits a range start word into the item's number or letter and its tag
// (a new tag of match number KT_LLD_UNMATCHED when the word has a prefix).
// -2413 for an empty text; -1001.
StatusCode ParseRangeStart(RangeItem *item, const char *text);

}  // namespace kt::store
