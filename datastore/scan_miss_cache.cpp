// The term scans' records that matched nothing, by content: signature,
// keys and slots (scan_miss_cache.h).
#include "datastore/scan_miss_cache.h"

#include <cstring>

#include "datastore/store_instance.h"

namespace kt::store {
namespace {

// Appends bytes to a bounded buffer; false once they do not fit.
class MissBytes {
public:
    MissBytes(char *bytes, uint32_t room) : bytes_(bytes), room_(room) {}

    bool Put(const void *data, uint32_t length) {
        // used_ never exceeds room_, so the subtraction cannot wrap: with room 8 and 6 used, 3
        // bytes are refused. The refusal is final, even for shorter data later, which lets callers
        // test Fits() once after many writes.
        if (!fits_ || length > room_ - used_) return fits_ = false;
        std::memcpy(bytes_ + used_, data, length);
        used_ += length;
        return true;
    }
    bool PutNumber(uint32_t value) { return Put(&value, sizeof value); }
    // The text and its terminator (none is written as an empty text).
    bool PutText(const char *text) {
        const char *t = text != nullptr ? text : "";
        // The terminator keeps neighbours apart: "ab", "c" and "a", "bc" give different bytes.
        return Put(t, static_cast<uint32_t>(std::strlen(t)) + 1);
    }
    bool PutElements(const OLT *elements, uint32_t count) {
        // The count goes first so that the end of one list cannot be taken for the start of the
        // next; a missing list equals an empty one.
        if (!PutNumber(elements != nullptr ? count : 0)) return false;
        for (uint32_t i = 0; elements != nullptr && i < count; ++i) {
            if (!PutNumber(elements[i].wObjectCode) || !PutNumber(elements[i].wLevel) || !PutNumber(elements[i].wTag))
                return false;
        }
        return true;
    }

    bool Fits() const { return fits_; }
    uint32_t Used() const { return used_; }

private:
    char *bytes_;
    uint32_t room_;
    uint32_t used_ = 0;
    bool fits_ = true;
};

// FNV-1a over the bytes, wrapping at 32 bits. The cast keeps bytes above 127 from being
// sign-extended. Equal hashes prove nothing, so KnownScanMiss compares the keys as well.
uint32_t MissHash(const char *bytes, uint32_t length) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
    return hash;
}

// Scans with equal signatures share their misses, so whatever can change a match result has to be
// written here. The single results are ignored because out remembers a failed write.
bool PutSignature(MissBytes &out, const ScanContext &context) {
    out.PutNumber(context.dwMode);
    out.PutNumber(context.dwRangeOption);
    out.PutNumber(context.dwSplitOption);
    out.PutText(context.psInput);
    out.PutElements(context.ptEligible, context.dwEligibleCount);
    const uint32_t prefixes = context.ppsPrefixes != nullptr ? context.dwPrefixCount : 0;
    out.PutNumber(prefixes);
    for (uint32_t i = 0; i < prefixes; ++i) out.PutText(context.ppsPrefixes[i]);
    out.PutElements(context.ptTermElements, context.dwTermElementCount);
    out.PutElements(context.ptUncounted, context.dwUncountedCount);
    out.PutElements(context.ptAbbreviating, context.dwAbbreviatingCount);
    const uint32_t approx = context.ptApprox != nullptr ? context.dwApproxCount : 0;
    out.PutNumber(approx);
    for (uint32_t i = 0; i < approx; ++i) {
        out.PutText(context.ptApprox[i].psText);
        out.PutNumber(context.ptApprox[i].dwFlags);
    }
    return out.Fits();
}

}  // namespace

// Gives the scan the number of its signature, a held one or a new one, under which KnownScanMiss
// and AddScanMiss then work; it must run before them.
void BeginTermScanMisses(StoreInstance *instance, const ScanContext &context) {
    ScanMissCache &cache = instance->tScanMisses;
    char signature[kScanMissSignatureBytes];
    MissBytes out(signature, sizeof signature);
    // Zero switches the cache off, and it stays zero when the signature does not fit its buffer.
    cache.qwCurrent = 0;
    if (!PutSignature(out, context)) return;
    const uint32_t length = out.Used();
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

// Turns lookups and additions off for the scan that follows; what is held stays for later term
// scans.
void BeginOtherScanMisses(StoreInstance *instance) { instance->tScanMisses.qwCurrent = 0; }

bool MakeScanMissKey(ScanFrame *const *path, uint32_t frames, uint32_t pass, ScanMissKey *key) {
    MissBytes out(key->acKey, kScanMissKeyBytes);
    out.PutNumber(pass);
    for (uint32_t f = 0; f < frames; ++f) {
        const ScanFrame &frame = *path[f];
        // A level that is not relevant leaves no bytes, so a leaf that adds only such a level gets
        // its parent's key.
        if (frame.bRelevant == 0) continue;
        const LLDLevel &level = frame.tLevel;
        // Nothing of a range's or a set's content goes into the key, so records that differ only
        // there would look alike.
        if (frame.wObjectCode == KT_OBJ_RANGE || level.ptRange != nullptr || frame.ptAds != nullptr) return false;
        if (level.wTagCount != 0 && level.ptTag == nullptr) return false;
        out.PutNumber(frame.wObjectCode);
        out.PutNumber(level.wLevelNum);
        out.PutNumber(level.wAdsFlags);
        out.PutNumber(level.wTagCount);
        for (uint32_t t = 0; t < level.wTagCount; ++t) {
            // PutText would write a missing text as an empty one and make two different records
            // equal.
            if (level.ptTag[t].sTagData == nullptr) return false;
            out.PutNumber(level.ptTag[t].wTagNum);
            out.PutNumber(level.ptTag[t].wMatchNum);
            out.PutText(level.ptTag[t].sTagData);
        }
        if (!out.Fits()) return false;
    }
    if (!out.Fits()) return false;
    key->dwLength = out.Used();
    key->dwHash = MissHash(key->acKey, key->dwLength);
    return true;
}

bool KnownScanMiss(const StoreInstance *instance, const ScanMissKey &key) {
    const ScanMissCache &cache = instance->tScanMisses;
    if (cache.qwCurrent == 0) return false;
    // The signature's number is mixed in so that one key tends to land in different slots for
    // different signatures. AddScanMiss has to compute the index in the same way, or its entries
    // are not found.
    const ScanMissEntry &entry = cache.atEntries[(key.dwHash ^ static_cast<uint32_t>(cache.qwCurrent * 0x9E3779B1u)) % kScanMissSlots];
    return entry.qwSignature == cache.qwCurrent && entry.dwLength == key.dwLength && entry.dwHash == key.dwHash &&
           std::memcmp(entry.acKey, key.acKey, key.dwLength) == 0;
}

// Takes the slot whatever it holds, so a collision costs only a repeated match attempt. Call it
// just for a record that matched nothing under the current signature.
void AddScanMiss(StoreInstance *instance, const ScanMissKey &key) {
    ScanMissCache &cache = instance->tScanMisses;
    if (cache.qwCurrent == 0) return;
    ScanMissEntry &entry = cache.atEntries[(key.dwHash ^ static_cast<uint32_t>(cache.qwCurrent * 0x9E3779B1u)) % kScanMissSlots];
    std::memcpy(entry.acKey, key.acKey, key.dwLength);
    entry.dwLength = key.dwLength;
    entry.dwHash = key.dwHash;
    entry.qwSignature = cache.qwCurrent;
}

}  // namespace kt::store
