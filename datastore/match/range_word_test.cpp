// The callback scan's test of one word of a range's sub-object: the item's
// start word and bounds are read again from the range's bytes, the member
// text built from the word is walked against the search text, and the rest
// of the search is tested for membership and handed to the match function.
// kt-build: own-unit
#include <cstring>

#include "datastore/match/range_fits.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"
#include "kt_string.h"

namespace kt::store {
namespace {

constexpr char kNumberSeparator = 18;
constexpr uint32_t kTypePlain = 0;
constexpr uint32_t kTypeFractions = 1;
constexpr uint32_t kTypeSuffixes = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
uint8_t Folded(char c) { return gachAsciiCodePage[static_cast<uint8_t>(c)]; }
bool IsWordChar(char c) { return (gabyAsciiAttr[Folded(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0; }
uint8_t Upper(char c) { return gachAnsiUpperCase[Folded(c)]; }

// One item as the fit tests need it.
struct ScanItem {
    bool numeric = false;
    bool startPossible = true;  // false: the start number does not fit in 64 bits
    uint64_t start = 0;
    char letter = 0;
    uint64_t step = 0;
    uint32_t fractions[4] = {};
    char prefix[kRangeScanWordSize] = {};
    char startSuffix[kRangeScanWordSize] = {};
    char endSuffix[kRangeScanWordSize] = {};
};

bool Decodes(BitCursor &cursor, const BitPattern *table, uint32_t *payload = nullptr) {
    return MatchBitPattern(cursor, table, payload)->dwCode != KT_BITS_END_CODE;
}

// Passes one item; *more tells whether another follows.
bool SkipItem(BitCursor &cursor, const BitPattern *words, uint32_t type, bool *more) {
    *more = false;
    if (!SkipBits(cursor, 2) || !Decodes(cursor, words) || !Decodes(cursor, gatStepBits)) return false;
    if (type == kTypeFractions) {
        for (int i = 0; i < 4; ++i) {
            if (!Decodes(cursor, gatRangeFractBits)) return false;
        }
    } else if (type == kTypePlain) {
        uint32_t follows = 0;
        if (!ReadBits(cursor, 1, &follows)) return false;
        *more = follows != 0;
    } else if (type == kTypeSuffixes) {
        return Decodes(cursor, words) && Decodes(cursor, words);
    }
    return true;
}

// A word reference of the contents read into text. -2406 when the reference
// does not decode, else ReadDict's status.
StatusCode ReadWord(BitCursor &cursor, const MutTable *dictionary, char (&text)[kRangeScanWordSize]) {
    uint32_t payload = 0;
    const uint32_t kind = MatchBitPattern(cursor, WordTable(dictionary), &payload)->dwCode;
    text[0] = '\0';
    if (kind == KT_BITS_END_CODE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range type");
    return ReadDict(payload, kind, text, kRangeScanWordSize, dictionary);
}

// Splits the start word: the text behind its byte 18 (the whole word when
// nothing follows that byte) ends in digits (a numeric item: their value,
// and the prefix before them) or in the item's letter.
void SplitStart(const char *word, ScanItem &item) {
    const char *text = word;
    const char *separator = std::strchr(word, kNumberSeparator);
    if (separator != nullptr && separator[1] != '\0') text = separator + 1;
    const char *end = text + std::strlen(text);
    const char *prefixEnd = end - 1;
    item.numeric = IsDigit(*prefixEnd);
    if (item.numeric) {
        while (prefixEnd > text && IsDigit(prefixEnd[-1])) --prefixEnd;
        for (const char *digit = prefixEnd; digit < end; ++digit) {
            const auto value = static_cast<uint64_t>(*digit - '0');
            if (item.start > (UINT64_MAX - value) / 10) {
                item.startPossible = false;
                break;
            }
            item.start = item.start * 10 + value;
        }
    } else {
        item.letter = *prefixEnd;
    }
    const auto length = static_cast<uint64_t>(prefixEnd - text);
    std::memcpy(item.prefix, text, length);
    item.prefix[length] = '\0';
}

StatusCode ReadStep(BitCursor &cursor, ScanItem &item) {
    uint32_t payload = 0;
    switch (MatchBitPattern(cursor, gatStepBits, &payload)->dwCode) {
        case 0: item.step = item.numeric ? 2 : 1; return KT_OK;
        case 1: item.step = item.numeric ? 1 : 2; return KT_OK;
        case 2:
        case 3: item.step = payload; return KT_OK;
        default: return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item type");
    }
}

// Reads the range's header and item k. *present false (status 0) when the
// range has fewer items.
StatusCode ReadScanItem(const MutTable *dictionary, BitCursor cursor, uint32_t k, uint64_t *count, ScanItem &item,
                        bool *present) {
    *present = false;
    const BitPattern *words = WordTable(dictionary);
    uint32_t payload = 0, members = 0;
    const uint32_t typeCode = MatchBitPattern(cursor, gatRangeTypeBits, &payload)->dwCode;
    if (typeCode == KT_BITS_END_CODE || !SkipBits(cursor, 1) || !Decodes(cursor, gatRangeCountBits, &members)) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
    }
    const uint32_t type = typeCode == 0 ? kTypePlain : payload + 1;
    *count = members;
    for (uint32_t i = 0; i < k; ++i) {
        bool more = false;
        if (!SkipItem(cursor, words, type, &more)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range item");
        if (!more) return KT_OK;
    }
    char start[kRangeScanWordSize];
    if (!SkipBits(cursor, 2)) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range items cut short");
    StatusCode status = ReadWord(cursor, dictionary, start);
    if (status != KT_OK) return status;
    if (start[0] == '\0') return kt::DataCorrupt(KT_ERR_LL2_EMPTY_RANGE_START, "empty range start word");
    SplitStart(start, item);
    status = ReadStep(cursor, item);
    if (status != KT_OK) return status;
    if (type == kTypeFractions) {
        for (uint32_t &fraction : item.fractions) {
            if (!Decodes(cursor, gatRangeFractBits, &fraction)) {
                return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range fraction");
            }
        }
    } else if (type == kTypeSuffixes) {
        // A suffix that cannot be read is empty.
        if (ReadWord(cursor, dictionary, item.startSuffix) != KT_OK) item.startSuffix[0] = '\0';
        if (ReadWord(cursor, dictionary, item.endSuffix) != KT_OK) item.endSuffix[0] = '\0';
    }
    *present = true;
    return KT_OK;
}

// Copies length bytes of text, terminated; false when they do not fit.
bool CopyPart(const char *text, uint64_t length, char (&part)[kRangeScanWordSize]) {
    if (length >= kRangeScanWordSize) return false;
    std::memcpy(part, text, length);
    part[length] = '\0';
    return true;
}

int PartFits(const ScanItem &item, uint64_t count, const char *number, const char **suffixOut) {
    if (item.numeric) {
        if (!item.startPossible) return 0;
        return NumberFits(number, item.start, count, item.step, item.startSuffix, item.endSuffix, item.fractions[0],
                          item.fractions[1], item.fractions[2], item.fractions[3], suffixOut, nullptr);
    }
    return CharFits(number, item.letter, count, item.step, item.startSuffix, item.endSuffix, item.fractions[0],
                    item.fractions[1], item.fractions[2], item.fractions[3], suffixOut);
}

}  // namespace

StatusCode RangeWordTest(const MutTable *dictionary, const uint8_t *bytes, uint64_t size, uint64_t contentsBit,
                         uint32_t item, const char *word, const RangeWordSearch &search, RangeWordHit *hit) {
    *hit = RangeWordHit{};
    ScanItem scan;
    uint64_t count = 0;
    bool present = false;
    StatusCode status = ReadScanItem(dictionary, BitCursor{bytes, size, contentsBit}, item, &count, scan, &present);
    if (status != KT_OK || !present) return status;

    if (search.text == nullptr || search.text[0] == '\0') {
        *hit = RangeWordHit{1, item, "", 0, nullptr};
        return KT_OK;
    }
    if (search.match == nullptr) return KT_OK;

    char member[kRangeScanWordSize];
    const char *tail = nullptr;
    BuildMemberText(word, scan.prefix, member, sizeof member, &tail);

    // Walk search and member text side by side over their letters and digits.
    const char *s = search.text;
    const char *m = member;
    bool consumed = false;
    for (;;) {
        while (*s != '\0' && !IsWordChar(*s)) ++s;
        while (*m != '\0' && !IsWordChar(*m)) ++m;
        if (*s == '\0' || *m == '\0' || Upper(*s) != Upper(*m)) break;
        ++s;
        ++m;
        consumed = true;
    }
    const bool insideNumber = (s > search.text && IsDigit(s[-1]) && IsDigit(*s)) || (*s == '\0' && IsDigit(*m));
    if (insideNumber) return KT_OK;

    const TextSplit split = scan.numeric ? SplitAtNumber(s) : SplitAtLetter(s);
    char before[kRangeScanWordSize], number[kRangeScanWordSize];
    if (!CopyPart(s, split.before, before) || !CopyPart(s + split.before, split.numberLength, number)) return KT_OK;
    const char *after = s + split.before + split.numberLength;
    hit->rest = s + split.before;
    hit->restLength = split.numberLength;

    int result = 1;
    const char *suffixOut = tail;
    bool decided = false;
    if (PrefixWordsEqual(m, number) != 0 ||
        (number[0] == '\0' && (PrefixWordsEqual(m, before) != 0 || (before[0] == '\0' && consumed)))) {
        decided = search.match(search.userData, kMatchPartEmptyNumber, search.objectCode, "", "", &result,
                               &hit->userPointer) == KT_OK;
    }
    if (!decided && PartFits(scan, count, number, &suffixOut) == 0) {
        if (before[0] != '\0' || !consumed) return KT_OK;
        hit->rest = "";
        hit->restLength = 0;
        status = search.match(search.userData, kMatchPartEmptyNumber, search.objectCode, "", "", &result,
                              &hit->userPointer);
        if (status != KT_OK) return status;
    }
    if (result == 0) return KT_OK;
    status = search.match(search.userData, kMatchPartBefore, search.objectCode, before, m, &result, &hit->userPointer);
    if (status != KT_OK || result == 0) return status;
    status = search.match(search.userData, kMatchPartAfter, search.objectCode, after, suffixOut, &result,
                          &hit->userPointer);
    if (status != KT_OK || result == 0) return status;
    hit->found = 1;
    hit->item = item;
    return KT_OK;
}

}  // namespace kt::store
