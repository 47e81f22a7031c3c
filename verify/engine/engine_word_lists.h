// The engine's word lists (street descriptors, premise forms, cleaning
// words, care-of prefixes, titles, ...) and the six scanners that ask them
// whether a text begins with, is, or ends with one of their words. The
// scanners read only their arguments and allocate nothing.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::engine {

// A counted list of NUL-terminated words; words and array owned (kernel
// allocator). Lists searched with SeekResource are sorted ascending by
// _StrICmp when they are read.
struct ResourceWordList {
    uint64_t count;
    char **words;
};

// A word list with the edit distance allowed for each word.
struct FuzzyResourceWordList {
    ResourceWordList list;
    uint32_t *distances;  // owned; count entries
};

// Frees the words and the arrays and empties the list.
void FreeResourceWordList(ResourceWordList *list);
void FreeFuzzyResourceWordList(FuzzyResourceWordList *list);

// 1 when some word starts the text and is followed by the end, a blank or
// (digitEndsWord) a digit, comparing without case and accents; words longer
// than maxLength (when not 0), or than the text (when 0), are skipped. The
// first match in list order, or with longest the longest (first of equals).
int ScanResourcesEx(uint64_t count, const char *const *words, const char *text, uint32_t maxLength, uint32_t *index,
                    uint32_t *length, int digitEndsWord, int longest);
int ScanResources(uint64_t count, const char *const *words, const char *text, uint32_t maxLength, uint32_t *index,
                  uint32_t *length, int digitEndsWord);
// 1 when some word matches a prefix of the text (ending at the end or a
// blank) within its edit distance; *length is the prefix's length.
int ScanResourcesFuzzyEx(uint64_t count, const char *const *words, const uint32_t *distances, const char *text,
                         uint32_t *index, uint32_t *length, int longest);
int ScanResourcesFuzzy(uint64_t count, const char *const *words, const uint32_t *distances, const char *text,
                       uint32_t *index, uint32_t *length);
// 1 when the whole text equals a word of the sorted list, ignoring case.
int SeekResource(uint64_t count, const char *const *words, const char *text);
// 1 when the whole text is within some word's edit distance of it.
int SeekResourceFuzzy(uint64_t count, const char *const *words, const uint32_t *distances, const char *text);
// Where a word ends the text (ignoring case; no word boundary needed), or null.
const char *EndsWithResourceAt(uint64_t count, const char *const *words, const char *text);

}  // namespace kt::engine
