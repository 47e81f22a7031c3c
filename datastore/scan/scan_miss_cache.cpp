// The term scans' records that matched nothing, by content: signature,
// keys and slots (scan_miss_cache.h).
#include "datastore/scan/scan_miss_cache.h"

#include <cstring>

#include "datastore/store_instance.h"
#include "kernel/strings/kt_bytes.h"

namespace kt::store {
namespace {

static_assert(kScanMissKeyBytes % 8 == 0, "a key's room holds its zeros up to a whole word");

// Signatures and keys are written with the kernel's bounded writer: once
// something does not fit, the writer is no longer Ok and the key is not
// used.
void PutText(FixedByteWriter &out, const char *text) { out.PutCString(text != nullptr ? text : ""); }

void PutElements(FixedByteWriter &out, const OLT *elements, uint32_t count) {
    out.PutU32(elements != nullptr ? count : 0);
    for (uint32_t i = 0; elements != nullptr && i < count; ++i) {
        out.PutU32(elements[i].wObjectCode);
        out.PutU32(elements[i].wLevel);
        out.PutU32(elements[i].wTag);
    }
}

// Eight bytes at a time: a key is hashed at every match attempt of a term
// scan, and a byte-wise hash over its tag texts cost more than the look-up
// it serves. Only the slot depends on the hash; a hit still compares the
// whole key. The bytes from length up to the next multiple of 8 are zeros
// (MakeScanMissKey writes them), so the last word is read whole: the hash
// is the one of the key's bytes followed by zeros.
uint32_t MissHash(const char *bytes, uint32_t length) {
    uint64_t hash = 0xCBF29CE484222325ull ^ length;
    for (uint32_t i = 0; i < length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    hash *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(hash >> 32);
}

// A key's bytes up to the next whole word: MakeScanMissKey writes zeros
// behind the key up to there, and AddScanMiss keeps them with the key.
uint32_t PaddedLength(uint32_t length) { return (length + 7) & ~7u; }

// Whether two keys of one length hold the same bytes, compared a word at a
// time over their padded length (a hit is asked at nearly every attempt).
bool SameKeyBytes(const char *a, const char *b, uint32_t length) {
    const uint32_t padded = PaddedLength(length);
    for (uint32_t i = 0; i < padded; i += 8) {
        uint64_t left, right;
        std::memcpy(&left, a + i, sizeof left);
        std::memcpy(&right, b + i, sizeof right);
        if (left != right) return false;
    }
    return true;
}

bool PutSignature(FixedByteWriter &out, const ScanContext &context) {
    out.PutU32(context.dwMode);
    out.PutU32(context.dwRangeOption);
    out.PutU32(context.dwSplitOption);
    PutText(out, context.psInput);
    PutElements(out, context.ptEligible, context.dwEligibleCount);
    const uint32_t prefixes = context.ppsPrefixes != nullptr ? context.dwPrefixCount : 0;
    out.PutU32(prefixes);
    for (uint32_t i = 0; i < prefixes; ++i) PutText(out, context.ppsPrefixes[i]);
    PutElements(out, context.ptTermElements, context.dwTermElementCount);
    PutElements(out, context.ptUncounted, context.dwUncountedCount);
    PutElements(out, context.ptAbbreviating, context.dwAbbreviatingCount);
    const uint32_t approx = context.ptApprox != nullptr ? context.dwApproxCount : 0;
    out.PutU32(approx);
    for (uint32_t i = 0; i < approx; ++i) {
        PutText(out, context.ptApprox[i].psText);
        out.PutU32(context.ptApprox[i].dwFlags);
    }
    return out.Ok();
}

}  // namespace

void BeginTermScanMisses(StoreInstance *instance, const ScanContext &context) {
    ScanMissCache *made = InstanceScanMisses(instance);
    if (made == nullptr) return;  // no cache: every attempt is made
    ScanMissCache &cache = *made;
    char signature[kScanMissSignatureBytes];
    FixedByteWriter out(signature, sizeof signature);
    cache.qwCurrent = 0;
    if (!PutSignature(out, context)) return;
    const uint32_t length = static_cast<uint32_t>(out.Position());
    for (const ScanMissSignature &held : cache.atSignatures) {
        if (held.qwNumber != 0 && held.dwLength == length && std::memcmp(held.acBytes, signature, length) == 0) {
            cache.qwCurrent = held.qwNumber;
            return;
        }
    }
    // A new signature takes the place of the oldest; the entries met with
    // that one no longer match any scan's number.
    ScanMissSignature &slot = cache.atSignatures[cache.dwNextReplaced];
    cache.dwNextReplaced = (cache.dwNextReplaced + 1) % kScanMissSignatures;
    slot.qwNumber = ++cache.qwLastNumber;
    slot.dwLength = length;
    std::memcpy(slot.acBytes, signature, length);
    cache.qwCurrent = slot.qwNumber;
}

void BeginOtherScanMisses(StoreInstance *instance) {
    if (instance->ptScanMisses != nullptr) instance->ptScanMisses->qwCurrent = 0;
}

bool MakeScanMissKey(ScanFrame *const *path, uint32_t frames, uint32_t pass, ScanMissKey *key) {
    // Written in place with one room check per piece: a key is made at
    // nearly every attempt of a term scan, most of them known misses.
    // Numbers are their 4 bytes in memory order, texts come with their
    // terminators (a key is only compared and hashed, never stored).
    char *out = key->acKey;
    const char *const end = key->acKey + kScanMissKeyBytes;
    const auto put = [&out](uint32_t value) {
        std::memcpy(out, &value, sizeof value);
        out += sizeof value;
    };
    put(pass);
    for (uint32_t f = 0; f < frames; ++f) {
        const ScanFrame &frame = *path[f];
        if (frame.bRelevant == 0) continue;
        const LLDLevel &level = frame.tLevel;
        if (frame.wObjectCode == KT_OBJ_RANGE || level.ptRange != nullptr || frame.ptAds != nullptr) return false;
        if (level.wTagCount != 0 && level.ptTag == nullptr) return false;
        if (end - out < 16) return false;
        put(frame.wObjectCode);
        put(level.wLevelNum);
        put(level.wAdsFlags);
        put(level.wTagCount);
        for (uint32_t t = 0; t < level.wTagCount; ++t) {
            const LLDTag &tag = level.ptTag[t];
            if (tag.sTagData == nullptr || end - out < 8) return false;
            put(tag.wTagNum);
            put(tag.wMatchNum);
            // The text and its terminator byte by byte: tag texts are short.
            for (const char *text = tag.sTagData;; ++text) {
                if (out == end) return false;
                *out++ = *text;
                if (*text == '\0') break;
            }
        }
    }
    key->dwLength = static_cast<uint32_t>(out - key->acKey);
    // Zeros up to the next multiple of 8 for the hash's last word: one word
    // store where the room allows, else byte by byte (the room is a
    // multiple of 8, so they fit).
    if (end - out >= 8) {
        std::memset(out, 0, 8);
    } else {
        while ((out - key->acKey) % 8 != 0) *out++ = '\0';
    }
    key->dwHash = MissHash(key->acKey, key->dwLength);
    return true;
}

// The signature's number takes part, so that the keys of the held
// signatures spread apart.
uint32_t ScanMissSet(const ScanMissCache &cache, const ScanMissKey &key) {
    return (key.dwHash ^ static_cast<uint32_t>(cache.qwCurrent * 0x9E3779B1u)) % kScanMissSets;
}

bool KnownScanMiss(const StoreInstance *instance, const ScanMissKey &key) {
    if (instance->ptScanMisses == nullptr) return false;
    const ScanMissCache &cache = *instance->ptScanMisses;
    if (cache.qwCurrent == 0) return false;
    const ScanMissEntry *ways = cache.atEntries + ScanMissSet(cache, key) * kScanMissWays;
    for (uint32_t w = 0; w < kScanMissWays; ++w) {
        const ScanMissEntry &entry = ways[w];
        if (entry.dwHash == key.dwHash && entry.qwSignature == cache.qwCurrent && entry.dwLength == key.dwLength &&
            SameKeyBytes(entry.acKey, key.acKey, key.dwLength)) {
            return true;
        }
    }
    return false;
}

void AddScanMiss(StoreInstance *instance, const ScanMissKey &key) {
    if (instance->ptScanMisses == nullptr) return;
    ScanMissCache &cache = *instance->ptScanMisses;
    if (cache.qwCurrent == 0) return;
    const uint32_t set = ScanMissSet(cache, key);
    ScanMissEntry *ways = cache.atEntries + set * kScanMissWays;
    // An empty way, else the one filled longest ago.
    uint32_t way = 0;
    while (way < kScanMissWays && ways[way].dwLength != 0) ++way;
    if (way == kScanMissWays) {
        way = cache.abyNextWay[set];
        cache.abyNextWay[set] = static_cast<uint8_t>((way + 1) % kScanMissWays);
    }
    ScanMissEntry &entry = ways[way];
    std::memcpy(entry.acKey, key.acKey, PaddedLength(key.dwLength));
    entry.dwLength = key.dwLength;
    entry.dwHash = key.dwHash;
    entry.qwSignature = cache.qwCurrent;
}

}  // namespace kt::store
