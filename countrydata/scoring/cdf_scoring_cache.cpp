// The CacheOptions setting: how much of the data store, the drill-down
// index and the dictionary index to hold in memory, in four blocks for the
// cache modes N, D, R and A. The key's value line is a block header
// "mode,count" and the count continuation lines after it are the block's
// "dts", "tpx" and "mvx" lines; then comes the next header.
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"

namespace kt::cdf {
namespace {

using namespace scoring;

constexpr const char *kCacheSyntax = "CDF : CacheOptions syntax incorrect";
constexpr size_t kValueOffset = 4;       // a block line's value starts at its fifth character
constexpr size_t kDictionaryOffset = 6;  // "mvx 0," is followed by the dictionary count
constexpr int64_t kMaxSieveIndex = 2;

StatusCode CacheSyntax() { return SettingMalformed(kCacheSyntax); }

// The block of a header's mode letter, or null for another letter.
CacheOptionsBlock *SelectBlock(ScoringBlock &scoring, char letter) {
    switch (gachAnsiUpperCase[static_cast<unsigned char>(letter)]) {
    case 'N': return &scoring.atCache[kCacheN];
    case 'D': return &scoring.atCache[kCacheD];
    case 'R': return &scoring.atCache[kCacheR];
    case 'A': return &scoring.atCache[kCacheA];
    default: return nullptr;
    }
}

bool IsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }

// Passes over one separator character (anything but the end of the text).
const char *PastSeparator(const char *p) { return *p != '\0' ? p + 1 : p; }

// The rest of "mvx 0,": the dictionary count, one level entry per
// dictionary, then the object letters of the data area.
StatusCode ReadDictionaries(CacheOptionsBlock *block, const char *line) {
    if (std::strlen(line) <= kDictionaryOffset) return CacheSyntax();
    const char *p = line + kDictionaryOffset;
    const int64_t count = KTStrVal(p, &p);
    // Every entry takes at least one character, so a count beyond the
    // rest of the line cannot be met.
    if (count < 0 || static_cast<uint64_t>(count) > std::strlen(p)) return CacheSyntax();
    uint32_t *levels = nullptr;
    if (count > 0) {
        levels = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(count) * sizeof(uint32_t)));
        if (levels == nullptr) return SettingNoMemory("CDF : allocating Morvane dict cache levels");
    }
    for (int64_t i = 0; i < count; ++i) {
        if (*p == 'A') {
            levels[i] = kAllLevels;
            p = PastSeparator(p + 1);
        } else if (IsDigit(*p)) {
            levels[i] = static_cast<uint32_t>(KTStrVal(p, &p));
        } else {
            KTFreeFixed(levels);
            return CacheSyntax();
        }
    }
    KTFreeFixed(block->pdwDictionaryLevels);
    block->pdwDictionaryLevels = levels;
    block->dwDictionaryCount = static_cast<uint32_t>(count);
    for (uint32_t code = ParseObjectCode(p); code != kNone; code = ParseObjectCode(p)) {
        block->dwDataArea |= 1u << code;
        ++p;
        if (*p == ',') ++p;
    }
    return KT_OK;
}

// One line of a selected block.
StatusCode ReadBlockLine(CacheOptionsBlock *block, const char *line) {
    if (line[0] == '\0') return KT_OK;
    const bool dts = KTStrNICmpAnsi(line, "dts", 3) == 0;
    const bool tpx = KTStrNICmpAnsi(line, "tpx", 3) == 0;
    const bool mvx = KTStrNICmpAnsi(line, "mvx", 3) == 0;
    if (!dts && !tpx && !mvx) return KT_OK;
    if (std::strlen(line) <= kValueOffset) return CacheSyntax();
    const char *value = line + kValueOffset;
    if (dts) {
        if (value[0] == 'A') {
            block->bWholeDatastore = 1;
            block->dwDatastoreLevels = 0;
        } else if (IsDigit(value[0])) {
            block->dwDatastoreLevels = static_cast<uint32_t>(KTStrVal(value, nullptr));
        } else {
            return CacheSyntax();
        }
        return KT_OK;
    }
    if (tpx) {
        const int64_t mode = KTStrVal(value, nullptr);
        if (mode < 0 || mode > kMaxSieveIndex) return CacheSyntax();
        block->dwSieveIndex = static_cast<uint32_t>(mode);
        return KT_OK;
    }
    if (value[0] == '1') {
        block->bWholeMorvaneIndex = 1;
        return KT_OK;
    }
    if (value[0] != '0') return CacheSyntax();
    block->bWholeMorvaneIndex = 0;
    return ReadDictionaries(block, line);
}

}  // namespace

void DeleteCacheOptions(CountryData *cd) {
    for (CacheOptionsBlock &block : cd->tScoring.atCache) {
        KTFreeFixed(block.pdwDictionaryLevels);
        block = CacheOptionsBlock{};
    }
}

StatusCode LoadCacheOptions(CountryData *cd, HINI cdf, const char *section) {
    char line[kSettingsLineSize];
    if (!ReadSettingsValueLine(cd, cdf, section, "CacheOptions", line, sizeof line)) return KT_OK;
    DeleteCacheOptions(cd);
    for (;;) {
        // A header: the mode letter, a separator and the number of lines.
        if (std::strlen(line) < 3) return CacheSyntax();
        const int64_t lines = KTStrVal(line + 2, nullptr);
        CacheOptionsBlock *block = SelectBlock(cd->tScoring, line[0]);
        for (int64_t i = 0; i < lines; ++i) {
            if (KTIniGetNextEx(cdf, line, sizeof line) == 0) return KT_OK;
            if (block == nullptr) continue;
            const StatusCode status = ReadBlockLine(block, line);
            if (status != KT_OK) return status;
        }
        if (KTIniGetNextEx(cdf, line, sizeof line) == 0) return KT_OK;
    }
}

}  // namespace kt::cdf
