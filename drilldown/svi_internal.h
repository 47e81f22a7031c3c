// The drill-down index of one dictionary block in memory, and the decoders of
// its stored structures: header fields, key nodes, link info, compressed
// numbers, bitmaps, run-length schemes and the extension index of additional
// indexes. The decoders work on a SviBlock, which reads bytes of the block
// either from the store's memory image or positionally from its file, so
// tests (and the fuzz target) can run them over bytes in memory with no store.
//
// Depends on: kernel (status, positional reads), datastore (the dictionary
// access record MutTable only).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_sieve.h"

namespace kt::store {
struct MutTable;
}

namespace kt::svi {

constexpr uint32_t kSviLevels = 64;           // key tree and extension index levels
constexpr uint32_t kSviBitmapSlots = 12;      // decoded bitmaps kept per index
constexpr uint32_t kSviKeyText = 160;         // key text buffer, NUL included
constexpr uint32_t kSviMaxKeyChars = 159;     // longest key text
constexpr uint32_t kSviNone = KT_SVI_NONE;    // absent bitmap, key or child
constexpr uint32_t kSviDirectMark = KT_SVI_DIRECT_MARK;  // object reference: the object is itself a result
constexpr uint32_t kSviHeaderSize = 256;
constexpr uint32_t kSviTableEntrySize = 8;
constexpr uint32_t kSviExtensionNodeSize = 1200;
constexpr uint32_t kSviBitmapStartCapacity = 2048;

// Header field offsets of the index within the dictionary block header.
constexpr uint32_t kSviFieldKeyRoot = 0;
constexpr uint32_t kSviFieldLinkInfo = 16;
constexpr uint32_t kSviFieldStreetBitmaps = 20;
constexpr uint32_t kSviFieldOrgBitmaps = 24;
constexpr uint32_t kSviFieldPoBoxBitmaps = 28;
constexpr uint32_t kSviFieldStreetTable = 32;
constexpr uint32_t kSviFieldCapacity = 36;
constexpr uint32_t kSviFieldDepth = 38;
constexpr uint32_t kSviFieldStreetCount = 42;
constexpr uint32_t kSviFieldOrgCount = 46;
constexpr uint32_t kSviFieldPoBoxCount = 50;
constexpr uint32_t kSviFieldSchemes = 58;

// Status codes of the drill-down range that the decoders answer.
constexpr StatusCode kSviAllSlotsInUse = KT_ERR_SIEVE_NO_FREE_SLOT;
constexpr StatusCode kSviNoBitmap = KT_ERR_SIEVE_NO_BITMAP;

// Table kinds; kind 3 of ReadBitmaps means street then organisation.
enum SviKind : uint32_t { kSviStreet = 0, kSviOrganisation = 1, kSviPoBox = 2, kSviStreetAndOrg = 3 };

// Where the bytes of a dictionary block are: a memory image of its first
// imageSize bytes (none: imageSize 0), and the file handle with the block's
// position in its file. The image is used for a read only when it holds the
// whole range; other reads are positional (the shared handle never moves).
struct SviBlock {
    const uint8_t *image = nullptr;
    uint64_t imageSize = 0;
    int handle = -1;
    uint64_t base = 0;
};

// The block of a store's dictionary access record.
SviBlock SviBlockFromTable(const kt::store::MutTable &table);

// Damaged or unreadable index bytes: -1012 signalled with the detail (every
// "corrupt index" status passes here). Memory exhausted: -1001.
StatusCode SviCorrupt(const char *detail);
StatusCode SviNoMemory(const char *detail);

// The image holds [offset, offset + length) (then a read takes them there).
inline bool SviImageHolds(const SviBlock &block, uint64_t offset, uint64_t length) {
    return block.image != nullptr && offset <= block.imageSize && length <= block.imageSize - offset;
}

// Copies length bytes at offset (from the block start) into buffer: 0, or
// -1012 when any of them lies outside the image and the file.
StatusCode SviReadExact(const SviBlock &block, uint64_t offset, void *buffer, uint64_t length);

// A forward cursor over the block from a start offset. Ensure(n) makes the
// next n bytes available as one contiguous run (from the image, or read
// into the cursor's own window, refilled positionally as it moves on), so a
// record is always whole before it is decoded.
class SviCursor {
public:
    SviCursor(const SviBlock &block, uint64_t offset) : block_(block), offset_(offset) {}
    // 0, or -1012 with detail when fewer than n bytes exist at the cursor.
    // Bytes already available answer here: a key read ensures every record
    // head it passes, millions of times a second.
    StatusCode Ensure(uint32_t n, const char *detail) {
        if (available_ >= n && data_ != nullptr) return KT_OK;
        return Refill(n, detail);
    }
    // The ensured bytes at the cursor; valid until the next Ensure.
    const uint8_t *Data() const { return data_; }
    uint32_t Available() const { return available_; }
    uint64_t Offset() const { return offset_; }
    // Moves past n ensured bytes.
    void Advance(uint32_t n) {
        offset_ += n;
        data_ += n;
        available_ -= n;
    }

private:
    // Ensure when the bytes at the cursor are not available yet: the image's
    // run from the cursor, or a window read from the file.
    StatusCode Refill(uint32_t n, const char *detail);

    static constexpr uint32_t kWindow = 1024;
    const SviBlock &block_;
    uint64_t offset_;
    const uint8_t *data_ = nullptr;
    uint32_t available_ = 0;
    // Filled by a file read before any byte of it is used (only the bytes
    // read are available); left unset, so that a cursor over the memory
    // image (one for every key read) does not clear a kilobyte it never reads.
    uint8_t window_[kWindow];
};

// The index fields of the dictionary block header.
struct SviHeader {
    uint32_t keyRoot = 0;
    uint32_t linkInfo = 0;
    uint32_t bitmaps[3] = {};   // street, organisation, PO box (0: none)
    uint32_t tables[3] = {};    // offsets of the three tables
    uint32_t counts[3] = {};    // their entry counts
    uint16_t capacity = 0;      // F: most records of a key node
    uint16_t depth = 0;         // D: 0 when the index has no key tree
    uint32_t schemes = 0;       // additional indexes only
};

// One decoded record of a key node or a second-stage key.
struct StageKeyRecord {
    uint8_t length = 0;
    uint8_t flags = 0;
    uint32_t linkRef = 0;     // key tree nodes only
    uint32_t extra = 0;       // child offset (from the root) or extra value, when hasExtra
    bool hasExtra = false;
    bool last = false;
    uint32_t shared = 0;      // leading characters taken from the following record
    uint32_t textLength = 0;
    char text[kSviKeyText] = {};
};

// Walk state of one key tree level.
struct SviWalkLevel {
    uint32_t nodeOffset = 0;
    kt::Vector<StageKeyRecord> records;  // grows to F, reused
    uint32_t count = 0;
    bool finished = false;
    bool decoded = false;  // records hold the node at nodeOffset, whole
};

// A decoded bitmap: the table entries it lists, with one mark each.
struct SviBitmapEntry {
    uint32_t entry = 0;
    uint8_t mark = 0;
};

struct BitmapSlot {
    uint32_t position = kSviNone;
    uint32_t kind = 0;
    kt::Vector<SviBitmapEntry> entries;  // count = size(), capacity kept as the Part asks
    uint32_t low = 0, high = 0, lastExact = 0;  // last search range
    bool inUse = false;
    bool used = false;  // holds a decoded bitmap (or an absent one)
};

// One record of a run-length scheme table.
struct RunLengthScheme {
    uint32_t codeLength = 0;
    uint32_t code = 0;
    uint32_t extraBits = 0;
    uint32_t base = 0;
};

struct SviExtensionCache {
    int64_t offset = -1;  // -1: empty
    uint32_t size = 0;
    kt::Vector<uint8_t> bytes;
};

// A second-stage key read whole (ReadSingleKey), kept by its offset: the
// binary searches over a step's entries read the same middle keys search
// after search, each a chain of front-coded records. An entry holds a key
// of up to kSviKeyCacheChars characters (NUL-padded), so that a big cache
// stays small (64 bytes an entry); longer keys are read every time.
inline constexpr uint32_t kSviKeyCacheEntries = 16384;  // a power of two: the most
inline constexpr uint32_t kSviKeyCacheMinEntries = 64;  // a power of two: the fewest
inline constexpr uint32_t kSviKeyCacheChars = 49;
struct SviKeyCacheEntry {
    uint64_t offset = UINT64_MAX;  // UINT64_MAX: empty
    uint32_t extra = 0;
    bool hasExtra = false;
    char text[kSviKeyCacheChars + 1] = {};
};
static_assert(sizeof(SviKeyCacheEntry) == 64);

}  // namespace kt::svi

// One drill-down index of a reader (the public header names the type).
struct SieveIndexContext {
    kt::svi::SviBlock block;
    kt::svi::SviHeader header;
    bool additional = false;
    kt::Vector<kt::svi::SviWalkLevel> levels = kt::Vector<kt::svi::SviWalkLevel>(kt::svi::kSviLevels);
    uint32_t currentDepth = 0;
    uint32_t resumeNode = 0;
    uint32_t resumeDepth = 0;
    int64_t relocation = 0;       // added to data positions of an additional index
    uint32_t firstOwnPosition = 0;  // an additional set's own positions start here
    kt::svi::BitmapSlot slots[kt::svi::kSviBitmapSlots];
    uint32_t cursor = 0;
    uint32_t slotsEverUsed = 0;
    uint32_t active[kt::svi::kSviBitmapSlots] = {};
    uint32_t activeCount = 0;
    kt::Vector<kt::svi::RunLengthScheme> schemes[2];
    uint32_t extensionRoot = 0;   // from the scheme area offset
    kt::Vector<kt::svi::SviExtensionCache> extensionCache =
        kt::Vector<kt::svi::SviExtensionCache>(kt::svi::kSviLevels);
    // Keys read by ReadSingleKey, direct-mapped by offset; allocated at the
    // first read, emptied when the index fields are read again. A reader
    // serves one caller at a time, so a const read may fill it.
    mutable kt::Vector<kt::svi::SviKeyCacheEntry> keyCache;
};


namespace kt::svi {

// ---- Header ----------------------------------------------------------------
// Reads the 256 header bytes into the context (which already holds its
// block), clears the walk levels and the extension caches; an additional
// index also reads its scheme tables. 0, -1012 (short header, offsets or
// counts that the tables cannot have), -1001.
StatusCode ReadIndexFields(SieveIndexContext *context, bool additional);

// ---- Compressed numbers --------------------------------------------------------
// The CompressedNumber at bytes[*position]; *position moves past it. False
// (position unchanged) when the number runs past the end of bytes.
bool BufferCompressed(std::span<const uint8_t> bytes, size_t *position, uint64_t *value);
// Bytes the number starting with this byte takes (1 to 5).
uint32_t CompressedLength(uint8_t first);
// The CompressedNumber at the cursor, which moves past it; -1012 with
// detail when it runs past the block.
StatusCode NextCompressed(SviCursor *cursor, uint64_t *value, const char *detail);

// ---- Keys ------------------------------------------------------------------------
// Decodes the key node at offset (from the block start) into the level's
// records, with link-info references: 0, or -1012 for a record of length
// 0, a record shorter than its fields, a shared count past the following
// record's text, or more than F records. A node the level already holds
// decoded is kept as it is (the index does not change while it is open).
StatusCode ReadKeyNode(SieveIndexContext *context, uint32_t level, uint64_t offset);
// Reads one second-stage key at offset (records without link-info
// references, up to the first complete one); the complete text of the
// first record goes to text (NUL-terminated, at most 159 characters).
StatusCode ReadSingleKey(const SieveIndexContext &context, uint64_t offset, char text[kSviKeyText],
                         uint32_t *extra, bool *hasExtra);

// Table entry n of kind: key offset and data position (plus relocation).
// -1012 when n is past the table or the entry cannot be read.
StatusCode ReadTableEntry(const SieveIndexContext &context, uint32_t kind, uint32_t n, uint32_t *keyOffset,
                          uint64_t *position);

// ---- Link info -----------------------------------------------------------------
// Appends the links of key (its link-info reference, in this index) to
// *records (grown as needed; *capacity follows), raising *count. On failure
// what was read stays in place and *count covers it; the caller frees the
// records with DestroyStageLinkInfo either way. 0, -1012, -1001.
StatusCode ReadLinkInfo(const SieveIndexContext &context, const StageOneKey *key, StageLinkInfo **records,
                        uint32_t *count, uint32_t *capacity);

// ---- Search --------------------------------------------------------------------
// The walk of one index's key tree: a stack of levels from base to top,
// each with its node's records (in the context's level buffers) and the
// next record to visit (records are visited from the last to the first).
struct IndexWalk {
    SieveIndexContext *context = nullptr;
    uint32_t number = 0;   // index number
    uint32_t base = 0;     // depth of the first node
    uint32_t startNode = 0;  // its offset
    uint32_t top = 0;      // levels on the stack above base (0: finished)
    uint32_t next[kSviLevels] = {};  // per depth: records left to visit

    SviWalkLevel &Level(uint32_t depth) { return context->levels[depth]; }
    uint32_t Depth() const { return base + top - 1; }
};

// ---- Step ----------------------------------------------------------------------
// The entries of one slot's list that match a step text, as positions in
// the list: [low, high) match; the exact ones are [low, exactEnd) and
// [emptyStart, high); [exactEnd, emptyStart) are the other matches.
//
// Entries whose key is empty (no key, or a data position with bit 31) are
// stored after every keyed entry of a table, while an empty key compares
// below every text: such entries match only an empty text (and are then
// exact), and a search for a non-empty text treats them as lying above it,
// so they stay outside its binary search.
struct SviSlotMatch {
    uint32_t low = 0;
    uint32_t exactEnd = 0;
    uint32_t emptyStart = 0;
    uint32_t high = 0;
    uint32_t Size() const { return high - low; }
};

// One active bitmap slot of a step and the entries of its list that match.
struct SviSlotWork {
    SieveIndexContext *context = nullptr;
    BitmapSlot *slot = nullptr;
    SviSlotMatch match;
};

// ---- Bitmaps -------------------------------------------------------------------
// Decodes the bitmap at position of kind into slot: -8412 for a position of
// 0xffffffff (nothing read), -1012 for bytes past the block.
StatusCode DecodeBitmap(const SieveIndexContext &context, uint32_t kind, uint32_t position, BitmapSlot *slot);

// One link's wish: the index it names and its three bitmap positions.
struct BitmapWant {
    SieveIndexContext *context = nullptr;
    uint32_t positions[3] = {kSviNone, kSviNone, kSviNone};
};
// Decodes the bitmaps of kind (0-3) of the links into the slots of their
// indexes; allContexts lists every index of the reader (main first).
// 0, -8404 (no free slot), -8412 (no link has a bitmap of the kind), -1012.
StatusCode ReadBitmaps(std::span<SieveIndexContext *const> allContexts, std::span<const BitmapWant> links,
                       uint32_t kind);

// ---- Schemes and extension index -----------------------------------------------------
// Reads the two scheme tables at the scheme area (header field 58) and sets
// the extension root behind them. 0, -1012, -1001.
StatusCode ReadSchemeTables(SieveIndexContext *context);
// Decodes one value at *bitPosition of bytes (bits bitLimit and beyond do
// not exist) with the table: 0 and position unchanged when no record
// matches. False when the bits run out.
bool DecodeSchemeValue(std::span<const RunLengthScheme> table, const uint8_t *bytes, uint64_t bitLimit,
                       uint64_t *bitPosition, uint32_t *value);
// Looks up the main index link-info reference target in the additional
// index's extension tree: 1 and *answer when found, 0 when not, or a
// negative status.
StatusCode SearchExtensionIndex(SieveIndexContext *context, uint32_t target, uint32_t *answer);

}  // namespace kt::svi
