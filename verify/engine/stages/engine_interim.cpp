// What lies in the input between two mapped spans: a street with its
// descriptor, or a component the client marked as a PO box element; and the
// insertion of a text in front of an element's tag text.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/support/vrh_text_chars.h"
#include "verify/client/support/vrh_lld_seek.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

namespace {

// The search mode in which the builders also write map entries.
constexpr uint32_t kInterimMapSearchMode = 3;
constexpr uint32_t kInterimAnyInstance = 255;

// Always terminates what it writes and cuts to size - 1 characters: a length of 10 into 4 bytes
// keeps 3. Without a buffer it does nothing, which lets callers pass null for an output they don't
// want.
void InterimCopy(char *out, size_t size, const char *text, size_t length) {
    if (out == nullptr || size == 0) return;
    const size_t n = std::min(length, size - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

// Copies text[start, end) without its outer blanks.
void InterimCopyTrimmed(char *out, size_t size, const char *text, size_t start, size_t end) {
    while (start < end && kt::vrh::VrhIsSpace(text[start])) ++start;
    while (end > start && kt::vrh::VrhIsSpace(text[end - 1])) --end;
    // A span of blanks only has shrunk to start == end here and yields an empty string.
    InterimCopy(out, size, text + start, end - start);
}

// Offsets into the split text, with end one past the last character; no text is copied.
struct InterimWord {
    size_t start;
    size_t end;
};

// "12 Main Street" gives {0,2}, {3,7} and {8,14}. Words beyond kEngineWords are left out.
size_t InterimSplit(const char *text, InterimWord (&words)[kEngineWords]) {
    size_t count = 0;
    size_t i = 0;
    while (text[i] != '\0' && count < kEngineWords) {
        while (kt::vrh::VrhIsSpace(text[i])) ++i;
        // Reached after trailing blanks, which must not produce an empty word.
        if (text[i] == '\0') break;
        const size_t start = i;
        while (text[i] != '\0' && !kt::vrh::VrhIsSpace(text[i])) ++i;
        words[count++] = {start, i};
    }
    return count;
}

// A house number starts the word: digits, perhaps one letter, then the
// end, a blank, '-', '/' or (DEU) '+'.
bool InterimIsHouseNumber(const char *word, bool deu) {
    if (!kt::vrh::VrhIsDigit(*word)) return false;
    while (kt::vrh::VrhIsDigit(*word)) ++word;
    // Only one letter is passed over: 12a and 12-14 qualify, 12ab does not.
    if (kt::vrh::VrhIsLetter(*word)) ++word;
    const char next = *word;
    return next == '\0' || kt::vrh::VrhIsSpace(next) || next == '-' || next == '/' || (deu && next == '+');
}

// The builders call this unconditionally; the mode check here decides whether the map is touched.
// The map is sorted after each insertion, so an index into it should not be kept across a call.
void InterimAddEntry(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, const MapEntry &entry) {
    if (instance->settings.searchMode != kInterimMapSearchMode || map == nullptr || mapCount == nullptr) return;
    // The map holds at most maxMapEntries entries; a full map takes no more.
    if (*mapCount >= instance->settings.maxMapEntries) return;
    map[(*mapCount)++] = entry;
    SortMap(map, *mapCount, 1);
}

// True if no item has a level other than 0, which includes an empty list. Tags are added to seen
// whatever the level, and seen is not cleared, so it gathers the tags of successive tokens.
bool InterimAllLevelZero(const OLT *items, uint32_t count, std::bitset<kEngineTokenItems> &seen) {
    bool zero = true;
    for (uint32_t i = 0; i < std::min(count, kEngineTokenItems); ++i) {
        // The range check is needed because bitset::set throws for a position outside the set.
        if (items[i].wTag < kEngineTokenItems) seen.set(items[i].wTag);
        if (items[i].wLevel != 0) zero = false;
    }
    return zero;
}

}  // namespace

// With Street in the word list, "12 Main Street" yields the street Main, the list's own spelling
// as descriptor and offset 3. Every false return leaves both texts empty and the offset 0.
bool FindStreetDescriptor(const EngineInstance *instance, const char *text, char *street, size_t streetSize,
                          char *descriptor, size_t descriptorSize, uint32_t *offset, bool noStreetText,
                          bool stopAtEnd) {
    if (street != nullptr && streetSize != 0) street[0] = '\0';
    if (descriptor != nullptr && descriptorSize != 0) descriptor[0] = '\0';
    if (offset != nullptr) *offset = 0;
    if (instance == nullptr || text == nullptr) return false;
    const ResourceWordList &list = instance->settings.streetDescSearch;
    if (list.words == nullptr) return false;
    InterimWord words[kEngineWords];
    const size_t count = InterimSplit(text, words);
    const size_t length = std::strlen(text);
    size_t hit = 0;
    uint32_t hitEntry = 0;
    // Starts at the second word, since a descriptor needs something in front of it; this also
    // frees hit == 0 to mean none found.
    for (size_t w = 1; w < count; ++w) {
        const char *word = text + words[w].start;
        if (kt::vrh::VrhIsDigit(*word)) continue;
        uint32_t index = 0;
        uint32_t entryLength = 0;
        if (ScanResources(list.count, list.words, word, 0, &index, &entryLength, 0) == 0) continue;
        hit = w;
        hitEntry = index;
        // Without stopAtEnd the first match wins. With it the search goes on until a match reaches
        // the end of the text; if none does, the last match found is used.
        if (!stopAtEnd || words[w].start + entryLength >= length) break;
    }
    if (hit == 0) return false;
    const size_t descriptorAt = words[hit].start;
    // The offset then points at the descriptor, not at the street's first word.
    if (noStreetText) {
        if (offset != nullptr) *offset = static_cast<uint32_t>(descriptorAt);
    } else {
        const bool deu = instance->settings.country == kCountryDeu;
        size_t first = 0;
        // The street begins after the last house number that still has a word between it and the
        // descriptor. In "12 Street" there is no such word, so the street text is 12.
        for (size_t k = 0; k + 1 < hit; ++k) {
            if (InterimIsHouseNumber(text + words[k].start, deu) && kt::vrh::VrhIsLetterOrDigit(text[words[k + 1].start]))
                first = k + 1;
        }
        const size_t start = words[first].start;
        // Measured before trimming, blank included: "Main " needs a buffer of at least 6. A street
        // that does not fit fails the search, whereas a long descriptor is merely cut.
        if (descriptorAt - start >= streetSize) return false;
        InterimCopyTrimmed(street, streetSize, text, start, descriptorAt);
        if (offset != nullptr) *offset = static_cast<uint32_t>(start);
    }
    const char *entry = list.words[hitEntry];
    InterimCopy(descriptor, descriptorSize, entry, std::strlen(entry));
    return true;
}

// Searches from the last token back to the first and stops at the first hit, so the descriptor
// nearest the end of the span wins. True means a descriptor was found, even if no map entry was
// written.
bool StreetInterim(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, char *street, size_t streetSize,
                   char *descriptor, size_t descriptorSize, uint32_t firstToken, uint32_t lastToken,
                   int32_t firstStart, int32_t lastEnd, bool noStreetText, bool stopAtEnd) {
    if (instance == nullptr || instance->input.address.records == nullptr) return false;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.count == 0 || firstToken > lastToken) return false;
    // If firstToken lies beyond the clamped value, the loop below makes no pass and the result is
    // false.
    lastToken = std::min(lastToken, tokens.count - 1);
    for (uint32_t t = lastToken + 1; t-- > firstToken;) {
        const EngineToken &token = tokens.records[t];
        const size_t length = strnlen(token.text, kEngineTextSize - 1);
        // The offsets limit only the outer tokens; inner ones are used whole. Negative offsets
        // become 0 and those past the text become its length.
        const size_t start = t == firstToken ? std::min<size_t>(std::max(firstStart, 0), length) : 0;
        const size_t end = t == lastToken ? std::min<size_t>(std::max(lastEnd, 0), length) : length;
        if (end <= start || (token.objectBits & 0x8) == 0) continue;
        char span[kEngineTextSize];
        InterimCopy(span, sizeof span, token.text + start, end - start);
        uint32_t offset = 0;
        if (!FindStreetDescriptor(instance, span, street, streetSize, descriptor, descriptorSize, &offset,
                                  noStreetText, stopAtEnd))
            continue;
        // The offset is relative to the span, so start is added back to get a place in the token.
        // For "12 Main Street" from 0 the entry runs from 3 to 15, one past the length of 14.
        InterimAddEntry(instance, map, mapCount,
                        MapEntry{t, static_cast<int32_t>(start + offset), static_cast<int32_t>(end + 1), 3, 0, 0,
                                 kInterimAnyInstance, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        return true;
    }
    return false;
}

// Walks backwards like StreetInterim but does not stop at a hit: each further match adds an entry
// and overwrites text, so the lowest matching token supplies it.
bool POBoxInterim(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, uint32_t item, char *text,
                  size_t textSize, uint32_t firstToken, uint32_t lastToken, int32_t firstStart, int32_t lastEnd,
                  bool noText) {
    if (text != nullptr && textSize != 0) text[0] = '\0';
    if (instance == nullptr || instance->input.address.records == nullptr) return false;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.count == 0 || firstToken > lastToken) return false;
    lastToken = std::min(lastToken, tokens.count - 1);
    std::bitset<kEngineTokenItems> seen;
    bool verdict = false;
    for (uint32_t t = lastToken + 1; t-- > firstToken;) {
        const EngineToken &token = tokens.records[t];
        const size_t length = strnlen(token.text, kEngineTextSize - 1);
        if ((t == firstToken || t == lastToken) && (firstStart > 0 || static_cast<int64_t>(length) > lastEnd))
            continue;
        // Batch marks take precedence; the user's items are consulted only if the batch bits are
        // not exactly 0x20.
        if (token.batchBits == 0x20) {
            verdict = InterimAllLevelZero(token.batchItems, token.batchCount, seen);
        } else if (token.userBits == 0x20) {
            verdict = InterimAllLevelZero(token.userItems, token.userCount, seen);
        } else {
            verdict = false;
        }
        // The item is range-checked before test, which throws for a position outside the set.
        if (!verdict || item >= kEngineTokenItems || !seen.test(item)) continue;
        if (!noText && length != 0) InterimCopyTrimmed(text, textSize, token.text, 0, length);
        InterimAddEntry(instance, map, mapCount,
                        MapEntry{t, 0, static_cast<int32_t>(length + 1), 5, 0, item, kInterimAnyInstance, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    return verdict;
}

// Puts text and a blank in front of the element's tag text: "PO" before "Box" gives "PO Box". A
// null text is a successful no-op, tested before data, so null data is an error only when there is
// something to insert.
StatusCode InsertItemIntoData(LLD *data, uint32_t object, uint32_t level, uint32_t item, uint32_t /*subItem*/,
                              const char *text) {
    if (text == nullptr) return 0;
    if (data == nullptr)
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Couldn't seek address element within data structure", 1);
    kt::vrh::ElementPlace place;
    const StatusCode status = kt::vrh::SeekElement(data, true, object, level, item, 0, &place);
    // A seek that reports success but delivers no tag is turned into KT_ERR_NO_MEMORY, so the
    // caller never sees 0 for it.
    if (status != 0 || place.tag == nullptr)
        return _ErrorSignal(status != 0 ? status : KT_ERR_NO_MEMORY,
                            "VOV: Couldn't seek address element within data structure", 1);
    const bool rangeTag = place.objectIndex < data->wObjCount && data->pptObj[place.objectIndex] != nullptr &&
                          data->pptObj[place.objectIndex]->wObjectCode == KT_OBJ_RANGE;
    const char *old = place.tag->sTagData;
    // An element without text is left alone, except in a range object, where the new text is
    // stored with its trailing blank.
    if (old == nullptr && !rangeTag) return 0;
    const size_t newLength = std::strlen(text);
    const size_t oldLength = old != nullptr ? std::strlen(old) : 0;
    // Room for both texts, the blank and the terminator: 2 + 1 + 3 + 1 = 7 bytes for "PO Box".
    auto *joined = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{newLength} + 1 + oldLength + 1));
    if (joined == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Couldn't insert extra tag data into data structure", 1);
    std::memcpy(joined, text, newLength);
    joined[newLength] = ' ';
    if (oldLength != 0) std::memcpy(joined + newLength + 1, old, oldLength);
    joined[newLength + 1 + oldLength] = '\0';
    // Released only after its characters were copied; a failed allocation above therefore leaves
    // the tag as it was. The tag then owns the joined text.
    KTFreeFixed(place.tag->sTagData);
    place.tag->sTagData = joined;
    return 0;
}

}  // namespace kt::engine
