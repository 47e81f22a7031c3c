// Run-length scheme tables of an additional index and its stage link
// extension index: a tree of 1200-byte bit-stream nodes of (additional,
// main) delta pairs that maps a main index link-info reference to the
// additional index's own.
#include <algorithm>
#include <new>

#include "drilldown/svi_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kernel/strings/kt_bytes.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_status_kernel.h"

namespace kt::svi {

namespace {

// Maps a main index reference to an additional index's own by adding up deltas decoded from a bit
// stream. ReadSchemeTables must run first: it loads the two code tables and notes where they end,
// which is where the root node begins. SearchExtensionIndex then descends from that root through
// SearchNode, with one cached node per level. A lookup changes these caches in the context, so two
// lookups must not share a context at the same time.
constexpr const char *kSchemeDetail = "SIX : failed to read stage link extension index";
constexpr const char *kNodeDetail = "SIX : failed to read stage link extension index node";
constexpr uint32_t kSchemeRecordSize = 13;
constexpr uint32_t kMaxCodeBits = 32;
// Nodes one lookup may load: a damaged tree whose child offsets loop back
// cannot make a lookup run without end.
constexpr uint32_t kMaxNodeVisits = 4096;

// Leaves *offset just behind the table: 4 bytes of count plus 13 per scheme (1 + 4 + 4 + 4), so
// two schemes advance it by 30.
StatusCode ReadSchemeTable(const SieveIndexContext &context, uint64_t *offset, kt::Vector<RunLengthScheme> *table) {
    uint8_t countBytes[4];
    StatusCode status = SviReadExact(context.block, *offset, countBytes, sizeof countBytes);
    if (status != KT_OK) return SviCorrupt(kSchemeDetail);
    const uint32_t count = ByteReader(countBytes, sizeof countBytes).GetU32();
    *offset += 4;
    table->clear();
    // The table grows record by record, so a count larger than the data ends in a failed read
    // instead of a huge reservation.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[kSchemeRecordSize];
        if (SviReadExact(context.block, *offset, bytes, sizeof bytes) != KT_OK) return SviCorrupt(kSchemeDetail);
        *offset += kSchemeRecordSize;
        ByteReader reader(bytes, sizeof bytes);
        RunLengthScheme scheme;
        scheme.codeLength = reader.GetU8();
        scheme.code = reader.GetU32();
        scheme.extraBits = reader.GetU32();
        scheme.base = reader.GetU32();
        if (scheme.codeLength > kMaxCodeBits || scheme.extraBits > kMaxCodeBits) return SviCorrupt(kSchemeDetail);
        table->push_back(scheme);
    }
    return KT_OK;
}

// The next bits (most significant first) as a number; false when fewer remain.
bool TakeBits(const uint8_t *bytes, uint64_t bitLimit, uint64_t *bit, uint32_t count, uint64_t *value) {
    // Testing count against bitLimit first keeps the subtraction from wrapping. In a full node of
    // 9600 bits, a 32-bit number can start at bit 9568 at the latest. On failure *bit is
    // unchanged.
    if (count > bitLimit || *bit > bitLimit - count) return false;
    uint64_t number = 0;
    for (uint32_t i = 0; i < count; ++i, ++*bit) {
        // Bit 10, for example, is in byte 1 and is shifted down by 7 - 2 = 5.
        number = (number << 1) | ((bytes[*bit / 8] >> (7 - *bit % 8)) & 1);
    }
    *value = number;
    return true;
}

// Makes the cache of level hold the node at offset (from the scheme area).
StatusCode LoadNode(SieveIndexContext *context, uint32_t level, uint64_t offset) {
    SviExtensionCache &cache = context->extensionCache[level];
    if (cache.offset == static_cast<int64_t>(offset)) return KT_OK;
    const StatusCode room =
        kt::NoMemoryStatus([&cache] { cache.bytes.resize(kSviExtensionNodeSize); },
                           [] { return SviNoMemory("SIX: failed to allocate stage link ext node"); });
    if (room != KT_OK) return room;
    // Marked as holding nothing before the bytes are overwritten, so a failed read cannot pass for
    // a cached node later.
    cache.offset = -1;
    // The last node of a block may be shorter than a whole node.
    const SviBlock &block = context->block;
    const uint64_t at = uint64_t{context->header.schemes} + offset;
    uint64_t got = 0;
    if (block.image != nullptr && at < block.imageSize) {
        got = std::min<uint64_t>(kSviExtensionNodeSize, block.imageSize - at);
        std::copy_n(block.image + at, got, cache.bytes.data());
    } else if (block.handle >= 0) {
        const int64_t read = kt::files::ReadAt(block.handle, block.base + at, cache.bytes.data(), kSviExtensionNodeSize);
        got = read > 0 ? static_cast<uint64_t>(read) : 0;
    }
    if (got == 0) return SviCorrupt(kNodeDetail);
    // The bit limit comes from this size, so bytes left from an earlier node behind a short one
    // are not decoded.
    cache.size = static_cast<uint32_t>(got);
    cache.offset = static_cast<int64_t>(offset);
    return KT_OK;
}

enum class Lookup { kFound, kNotFound };

// main and extra are the sums reached so far. Each pair is decoded before main is compared, so a
// match shows while the next pair is read: from 0 and 0, the pair a = 5, m = 12 moves the sums to
// 12 and 5, and the next pass answers 5 for target 12.
StatusCode SearchNode(SieveIndexContext *context, uint32_t level, uint64_t offset, uint64_t main, uint64_t extra,
                      uint32_t target, uint32_t *visits, Lookup *outcome, uint32_t *answer) {
    *outcome = Lookup::kNotFound;
    // The level test keeps the cache number in range; visits is shared by the whole lookup, not
    // counted per node.
    if (level >= kSviLevels || ++*visits > kMaxNodeVisits) return SviCorrupt(kNodeDetail);
    StatusCode status = LoadNode(context, level, offset);
    if (status != KT_OK) return status;
    uint64_t bit = 0;
    for (;;) {
        // The cache of this level may be replaced by a deeper lookup of the
        // same level only; deeper levels use their own caches.
        const SviExtensionCache &cache = context->extensionCache[level];
        const uint64_t bitLimit = uint64_t{cache.size} * 8;
        uint32_t a = 0, m = 0;
        const uint64_t pairStart = bit;
        // The stream holds the additional delta before the main one, so the order of these two
        // calls matters.
        if (!DecodeSchemeValue(context->schemes[1], cache.bytes.data(), bitLimit, &bit, &a) ||
            !DecodeSchemeValue(context->schemes[0], cache.bytes.data(), bitLimit, &bit, &m)) {
            return SviCorrupt(kNodeDetail);
        }
        // A pair of non-zero deltas read from no bits (codes of length 0)
        // would repeat without end.
        if (bit == pairStart && (a != 0 || m != 0)) return SviCorrupt(kNodeDetail);
        if ((m & kSviDirectMark) == 0) {
            if (main == target) {
                *answer = static_cast<uint32_t>(extra);
                *outcome = Lookup::kFound;
                return KT_OK;
            }
            // The sums never fall, so once main has passed target no match can follow. A zero pair
            // ends the node.
            if (main > target || (m == 0 && a == 0)) return KT_OK;
            main += m;
            extra += a;
            continue;
        }
        m &= ~kSviDirectMark;
        uint64_t child = 0;
        if (!TakeBits(cache.bytes.data(), bitLimit, &bit, 32, &child)) return SviCorrupt(kNodeDetail);
        // A child covers the references from main up to main + m. With main 100 and m 50, target
        // 140 descends, while target 150 skips the child and goes on from 150. A zero pair sets no
        // upper end, so its child is searched regardless.
        if (child != kSviNone && !((m != 0 || a != 0) && main + m <= target)) {
            status = SearchNode(context, level + 1, child, main, extra, target, visits, outcome, answer);
            if (status != KT_OK || *outcome == Lookup::kFound) return status;
            if (target < main + m) return KT_OK;
        }
        if (m == 0 && a == 0) return KT_OK;
        main += m;
        extra += a;
    }
}

}  // namespace

StatusCode ReadSchemeTables(SieveIndexContext *context) {
    uint64_t offset = context->header.schemes;
    const StatusCode status = kt::NoMemoryStatus([&] {
        StatusCode read = ReadSchemeTable(*context, &offset, &context->schemes[0]);
        if (read == KT_OK) read = ReadSchemeTable(*context, &offset, &context->schemes[1]);
        return read;
    }, [] { return SviNoMemory("SIX: failed to allocate array of run length values"); });
    if (status != KT_OK) return status;
    if (offset - context->header.schemes > UINT32_MAX) return SviCorrupt(kSchemeDetail);
    // Kept relative to the scheme area, as LoadNode expects. Tables of 2 and 3 schemes take 30 +
    // 43 bytes, so the root is at 73.
    context->extensionRoot = static_cast<uint32_t>(offset - context->header.schemes);
    return KT_OK;
}

// The first scheme in table order whose code matches wins, and each attempt starts at the same
// bit. With code 10, three extra bits and base 4, the bits 10101 give 5 + 4 = 9 and use five bits.
// When no code matches, the value is 0 and no bits are used, so a node that runs out of codes
// reads as ended.
bool DecodeSchemeValue(std::span<const RunLengthScheme> table, const uint8_t *bytes, uint64_t bitLimit,
                       uint64_t *bitPosition, uint32_t *value) {
    for (const RunLengthScheme &scheme : table) {
        uint64_t bit = *bitPosition;
        uint64_t code = 0;
        if (!TakeBits(bytes, bitLimit, &bit, scheme.codeLength, &code) || code != scheme.code) continue;
        uint64_t number = 0;
        if (!TakeBits(bytes, bitLimit, &bit, scheme.extraBits, &number)) return false;
        *bitPosition = bit;
        *value = static_cast<uint32_t>(number + scheme.base);
        return true;
    }
    *value = 0;
    return true;
}

// Gives 1 when found, 0 when not, or an error status; *answer is written only on a hit.
StatusCode SearchExtensionIndex(SieveIndexContext *context, uint32_t target, uint32_t *answer) {
    uint32_t visits = 0;
    Lookup outcome = Lookup::kNotFound;
    const StatusCode status =
        SearchNode(context, 0, context->extensionRoot, 0, 0, target, &visits, &outcome, answer);
    if (status != KT_OK) return status;
    return outcome == Lookup::kFound ? 1 : 0;
}

}  // namespace kt::svi

// A null context is answered like tables that cannot be read.
extern "C" KT_API StatusCode ReadRunLengthEncodingSchemes(SieveIndexContext *ptIndex) {
    if (ptIndex == nullptr) return kt::svi::SviCorrupt("SIX : failed to read stage link extension index");
    return kt::svi::ReadSchemeTables(ptIndex);
}
