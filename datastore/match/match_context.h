// Private working state of the element matcher: the per-word-group search
// context with its result table, the best candidate of a level, the
// character classes the matcher uses, and the internal steps that the
// matcher's files call in one another. Everything here lives on the call
// stack of one match; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datastore/match/match_level.h"
#include "kt_string.h"

namespace kt::store {

// Results kept per word group or range item; a further result ends the search.
constexpr uint32_t kMaxWordResults = 32;
// "No position" in result fields and positions.
constexpr uint64_t kNoPos = UINT64_MAX;

// Special bytes of data and input texts.
constexpr unsigned char kByteGroupSep = 5;     // a further word group of a tag text
constexpr unsigned char kBytePlaceholder = 7;  // where a range member stands in a tag text
constexpr unsigned char kByteGroupSep11 = 11;  // a word group with a separator of its own
constexpr unsigned char kByteJoin = 17;        // a space inside a word, or a number and its suffix
constexpr unsigned char kByteConsumed = 30;    // input taken by the chosen match, blanked afterwards

// Number token kinds (ScanNumberToken).
constexpr uint32_t kTokenNone = 0;
constexpr uint32_t kTokenPlain = 1;
constexpr uint32_t kTokenLetterSuffix = 2;
constexpr uint32_t kTokenRange = 3;
constexpr uint32_t kTokenSubNumber = 4;

// Number modes of ScanNumberToken: 0 plain, 1 letter runs (PO boxes), 2 a
// suffix joined by byte 17 (premises), 3 sub-numbers after white space.
constexpr uint32_t kNumberModePlain = 0;
constexpr uint32_t kNumberModeLetters = 1;
constexpr uint32_t kNumberModeJoined = 2;
constexpr uint32_t kNumberModeSubNumber = 3;

inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
inline bool IsWhite(unsigned char b) { return (gabyAsciiAttr[b] & KT_ATTR_SPACE) != 0; }
inline bool IsDigitByte(unsigned char b) { return (gabyAsciiAttr[b] & KT_ATTR_DIGIT) != 0; }
inline bool IsLetterMapped(unsigned char b) { return (gabyAsciiAttr[gachAsciiCodePage[b]] & KT_ATTR_LETTER) != 0; }
inline bool IsControlMapped(unsigned char b) { return (gabyAsciiAttr[gachAsciiCodePage[b]] & KT_ATTR_CONTROL) != 0; }

inline bool HasFlag(uint64_t flags, uint64_t bits) { return (flags & bits) != 0; }
inline bool ModeMatch(uint32_t mode) { return (mode & kModeMatch) != 0; }
inline bool ModeSingleOrVireon(uint32_t mode) { return (mode & (kModeSingleLine | kModeVireon)) != 0; }
inline bool ModeVireon(uint32_t mode) { return (mode & kModeVireon) != 0; }

// One way in which the data text and the input agree. Offsets count bytes
// from the start of the context's data text and input.
struct WordMatchResult {
    uint64_t qwDataStart;
    uint64_t qwDataEnd;          // first data byte not consumed
    uint64_t qwInputStart;
    const char *psNumber;        // matched house-number text in the input, or none
    uint64_t qwInputChars;
    uint64_t qwNumberLength;
    uint64_t qwFlags;
    uint64_t qwSecondStart;      // second input span (split sub-numbers), or kNoPos
    uint64_t qwSecondLength;
};

// The input spans of the two numbers of a data sub-number found at two
// places of the input (verification engine mode); reset per data position.
struct SplitSubNumberState {
    bool bFirstFound = false;
    bool bSecondFound = false;
    uint64_t qwFirstStart = 0;
    uint64_t qwFirstLength = 0;
    uint64_t qwSecondStart = 0;
    uint64_t qwSecondLength = 0;
};

// The search of one tag word group or range item against the input.
struct WordMatchContext {
    char sData[kMatchTextSize];       // optional prefix and a space, then the normalised text
    char *psInput = nullptr;          // working copy (kMatchTextSize bytes) that matching marks and blanks
    uint32_t dwRangeOption = 0;
    const RangeObject *ptRange = nullptr;  // range levels only
    const RangeItem *ptItem = nullptr;     // the range item being matched
    uint32_t dwMode = kModeMatch;
    uint64_t qwResultCount = 0;
    WordMatchResult atResult[kMaxWordResults];
    uint32_t dwObjectCode = 0;        // object code of the element being matched
    SplitSubNumberState tSplit;
};

// The best candidate of one level so far. The texts are read only once
// qwFlags is set, and KeepBestMatch writes them together with it: they are
// left unfilled until then (a level matcher makes one per tag, most of
// which keep no candidate).
struct LevelMatchBest {
    uint64_t qwFlags = 0;
    uint64_t qwChars = 0;
    RangeItem *ptItem = nullptr;
    char sResidual[kMatchTextSize];
    uint32_t dwMatchNum = 0;
    char sRangeText[kMatchTextSize];
};

// Bounded text helpers.
// Copies at most size-1 bytes of src and terminates (size > 0).
void CopyBounded(char *dest, const char *src, size_t size);
// 1 when nothing but white space follows.
bool OnlyWhiteFrom(const char *text);

// Appends a result; false when the table was already full (not kept).
bool AddWordResult(WordMatchContext &ctx, const WordMatchResult &result);

// A run of decimal digits in a text, compared by value without overflow.
struct DigitRun {
    const char *psStart = nullptr;
    size_t qwLength = 0;
};
DigitRun ReadDigitRun(const char *text);
// -1, 0 or 1 by numeric value (leading zeros ignored).
int CompareDigitRuns(DigitRun a, DigitRun b);
// The value of a run, saturated at UINT64_MAX.
uint64_t DigitRunValue(DigitRun run);

// Reads the token at text: kind out, length out; on the input side the
// answer is 1 for any number, on the data side only when the token reaches
// the end of the text.
int ScanNumberToken(const char *text, uint64_t *length, uint32_t *kind, bool dataSide, uint32_t numberMode,
                    bool rangeItemSide, bool rangeItemNumeric);
uint32_t NumberModeOf(uint32_t objectCode);
uint32_t InputNumberMode(uint32_t dataNumberMode, uint32_t dataKind);
// A number, an optional '-' (white space around it allowed), a number; the
// position after the second number.
const char *ReadNumberPair(const char *text, DigitRun *first, DigitRun *second);

// Element headers of a batch scan input at *cursor: 1 when the term there
// applies to (object code, level, tag) (cursor moved past the headers), or
// when there is no header (cursor unmoved); 0 with the cursor moved to the
// next term's header or the end.
int AcceptScanTerm(const char **cursor, uint32_t objectCode, uint32_t level, uint32_t tag);

// Whether a data word may start at position d of the data text.
bool CanStartDataWord(const char *data, uint64_t d, bool dataIsNumber, uint32_t split, uint32_t objectCode);

// Compares the data from dataPos with the input from inputPos and records
// the result; true answers stop (table full, or both texts used up).
bool MatchWords(WordMatchContext &ctx, uint64_t dataPos, uint64_t inputPos, uint64_t flagsWord);

// Number tokens at both positions (the data token ending the data text).
bool MatchNumberTokens(WordMatchContext &ctx, uint64_t dataPos, uint64_t dataLength, uint32_t dataKind,
                       uint64_t inputPos, uint64_t inputLength, uint32_t inputKind, uint64_t flagsWord);

// Searches the context's data text against its input, word starts of both
// sides (MatchWordGroup without building the data text).
void SearchWordGroup(WordMatchContext &ctx, uint64_t flagsWord, const OLT &element, uint32_t split);
// The same search reading the input's word starts afresh instead of taking
// them from the thread's memory of recent inputs (FindInputStarts); the
// answers are the same.
void SearchWordGroupWalking(WordMatchContext &ctx, uint64_t flagsWord, const OLT &element, uint32_t split);

// Chooses the best result, blanks the input it took (and every further
// result that fits into what is left) and gives flags, characters and the
// number text (rangeText may be null; else kMatchTextSize bytes).
void SelectBestMatch(WordMatchContext &ctx, char *rangeText, uint64_t *flags, uint64_t *chars);

// Keeps the better of best and the candidate (residual: the candidate's
// working input; rangeText may be null).
void KeepBestMatch(LevelMatchBest &best, uint64_t flags, uint64_t chars, RangeItem *item, uint32_t matchNum,
                   const char *residual, const char *rangeText);

// dwInputPos of an item: where working and residual first differ, plus the
// rotation offset, modulo the working text's length.
void SetInputPosition(MatchItem *item, const char *working, const char *residual, uint64_t rotationOffset);

// The placeholder of a numeric range item in the data against the typed
// number at input: the flags, k the input bytes taken, wildcard set when the
// typed number stood for several numbers.
uint64_t MatchRangeNumber(WordMatchContext &ctx, char *input, uint64_t *k, bool lastPlaceholder, bool *wildcard);

// Compares a typed suffix with a range suffix in upper case, bytes up to 32
// skipped on both sides: 1 typed after, -1 before, 0 equal.
int CompareSuffix(const char *typed, const char *suffix);

// The element that a range item stands for.
OLT RangeItemElement(const RangeItem *item);

// The range level matcher (one item slot).
void MatchRangeLevel(RangeObject *range, char *input, MatchItem *item, char *rangeText, uint64_t rotationOffset,
                     const LevelMatchOptions &options, RangeTextLink *link);

}  // namespace kt::store
