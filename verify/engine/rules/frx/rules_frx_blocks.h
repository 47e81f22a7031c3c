// The French text-block classifier: the records it shares between its
// passes (TextBlock, the keyword scan cursor, the classifier's element
// rows), the driver FRXClassifyTextBlocks, its 35 passes and the block and
// element operations the passes use.
//
// The block array belongs to the instance's French state (FrxRuleState:
// textBlocks, textBlockCount, textBlockCapacity), is rebuilt by every
// classification and keeps its capacity between searches; it grows in
// steps of 10 blocks with the kernel allocator and is freed with the
// instance. Texts are
// single-byte Windows-1252 of at most 95 characters plus a NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;
struct ItemOrderRecord;

inline constexpr size_t kTextBlockTextSize = 96;
inline constexpr size_t kTextBlockExpansionSize = 32;
inline constexpr uint32_t kTextBlockCandidates = 30;
inline constexpr uint32_t kTextBlockGrowStep = 10;
// Token index of the block the classifier inserts for an ENTREE text.
inline constexpr uint32_t kTextBlockEntreeToken = 32;
// Instance value meaning "no instance".
inline constexpr uint32_t kBlockNoInstance = 255;

// An element {object, level, tag, instance}; a field above 12, 4, 13 or 5
// stands for any value of that field.
using BlockElement = FrenchListElement;

// Keyword marks: the low byte is the keyword entry's marks (kKeyword*);
// the scan adds these.
inline constexpr uint64_t kMarkExactList = 0x100;
inline constexpr uint64_t kMarkIndustrialToo = 0x400;
inline constexpr uint64_t kMarkTextFollows = 0x1000;
inline constexpr uint64_t kMarkMayBeSubPremise = 0x2000;

// One piece of input text and what the classifier decided about it.
struct TextBlock {
    char text[kTextBlockTextSize];
    uint32_t tokenIndex;           // kTextBlockEntreeToken for an inserted ENTREE block
    uint32_t inputLine;
    uint32_t firstChar;            // position of text[0] in the token's text
    uint32_t replacementOffset;    // premise numbers are looked for from here
    uint32_t lastChar;             // position of the last character in the token's text
    uint32_t aloneOnLine;
    int32_t descriptorLength;      // street or lieu-dit descriptor opening the block, 0 none
    uint32_t mapped;               // the block is a mapped input span
    uint32_t classified;
    uint32_t classOnly;            // the class is a keyword class
    uint32_t hasElement;
    uint32_t candidatesValid;
    uint32_t candidateCount;       // at most kTextBlockCandidates
    BlockElement candidates[kTextBlockCandidates];
    uint32_t retain;
    uint32_t retainAsText;
    uint32_t keywordFound;
    uint64_t marks;
    uint32_t keywordLength;
    uint32_t rescan;               // the sub-premise splitting pass is to look at the block
    char expansion[kTextBlockExpansionSize];
    uint32_t keywordOffset;
    uint32_t keywordIndex;
    BlockElement retainElement;
    uint32_t afnorLine;            // keyword class 2, 3 or 0
    uint32_t inStreetGroup;
    uint32_t streetGroup;
    uint32_t streetOrL42Token;     // the token's candidates are exactly S11 and L42
    uint32_t l26Token;             // the token has the candidate L26
};

// Rows of ClassifierElements; a row number is an element's class.
enum FRXElementClass : uint32_t {
    kClassC11 = 0, kClassL11, kClassL21, kClassL22, kClassL23, kClassL24, kClassL31,
    kClassL42i0, kClassL42i1, kClassL42i2, kClassL42, kClassB,
    kClassS11i0, kClassS11i1, kClassS11i2, kClassS11,
    kClassP11, kClassP12, kClassP21, kClassP22, kClassP32, kClassP33, kClassO11, kClassO21,
    kClassNone  // 24: no row fits
};
inline constexpr uint32_t kClassifierElementCount = 24;
extern const BlockElement kClassifierElements[kClassifierElementCount];

// Named elements (instance: any).
inline constexpr BlockElement kElementS11{3, 0, 0, kBlockNoInstance};
inline constexpr BlockElement kElementL42{6, 3, 1, kBlockNoInstance};
inline constexpr BlockElement kElementP11{0, 0, 0, kBlockNoInstance};
inline constexpr BlockElement kElementP12{0, 0, 1, kBlockNoInstance};
inline constexpr BlockElement kElementP32{0, 2, 1, kBlockNoInstance};
inline constexpr BlockElement kElementP33{0, 2, 2, kBlockNoInstance};

// The keyword scan's cursor.
struct KeywordScanCursor {
    uint32_t block;
    uint32_t pos;                  // offset into the block's text
    uint32_t atTokenStart;
    uint32_t found;
    uint32_t nextBlock;
    uint32_t nextPos;              // where the text after the keyword begins
    uint32_t nextTokenDiffers;
    uint32_t isClass;
    uint32_t klass;                // keyword class 0, 2 or 3
    BlockElement element;
    uint32_t subPremise;           // the keyword came from a sub-premise list
    uint32_t afterSubPremise;      // the previous keyword did
    uint32_t cidex;
    uint32_t descriptorLength;
    uint32_t keywordIndex;
};

// What the mapping survey (pass 2) found in the match's map.
struct FRXMappingSurvey {
    uint32_t communeFound;         // the commune mapping to carve
    uint32_t communeToken;
    uint32_t communeFirst;
    uint32_t communeWholeToken;
    uint32_t streetLikeFound;      // the earliest street or L42 mapping
    uint32_t streetLikeToken;
    uint32_t streetLikeFirst;
    uint32_t streetMapped;
    uint32_t streetToken;
    uint32_t l42Mapped;
    uint32_t l42Token;
    uint32_t poBoxMapped;
};

// One classification: the driver's arguments and the state its passes share.
struct FRXClassifyContext {
    EngineInstance *instance;
    MatchRecord *match;
    MapEntry *map;
    LLD *lld;
    uint32_t mapCount;
    uint32_t *classifiedUnmapped;
    TextBlock **blocks;
    uint32_t *count;
    uint32_t *capacity;
    int32_t *swapFlag;
    uint32_t specialPostcode;
    int32_t *streetGroupAmbiguous;
    uint32_t *unplacedText;
    uint32_t elementUse[kClassifierElementCount + 1];  // indexed by class
    FRXMappingSurvey survey;

    TextBlock &Block(uint32_t i) const { return (*blocks)[i]; }
    uint32_t Count() const { return *count; }
};

// ---- The driver -----------------------------------------------------------

// Classifies the input text of the chosen French match into the instance's
// block array (blocks/count/capacity are the French state's textBlocks,
// textBlockCount and textBlockCapacity). Sets *classifiedUnmapped and
// *swapFlag to 0 first. 0, or -1001 when the block array cannot grow (the
// blocks made so far stay). The caller has set the match's retain count to 0.
StatusCode FRXClassifyTextBlocks(EngineInstance *instance, MatchRecord *match, MapEntry *map, LLD *lld,
                                 uint32_t mapCount, uint32_t *classifiedUnmapped, TextBlock **blocks,
                                 uint32_t *count, uint32_t *capacity, int32_t *swapFlag, uint32_t specialPostcode,
                                 int32_t *streetGroupAmbiguous, uint32_t *unplacedText);

// Frees the instance's block array and empties it.
void ReleaseTextBlocks(EngineInstance *instance);

// ---- Passes 1-12 ------------------------------------------------------------

StatusCode FRXBuildTextBlocks(FRXClassifyContext &ctx);
StatusCode FRXFindTownAndStreetMappings(FRXClassifyContext &ctx);
StatusCode FRXCarveMappedSpans(FRXClassifyContext &ctx);
StatusCode FRXClassifySuffixAfterNumber(FRXClassifyContext &ctx);
StatusCode FRXTidyMappedBorders(FRXClassifyContext &ctx);
// batch 1: the tokens' batch-determined items; 0: the user-specified ones.
StatusCode FRXSeedCandidates(FRXClassifyContext &ctx, uint32_t batch);
StatusCode FRXPruneL26Tokens(FRXClassifyContext &ctx);
StatusCode FRXScanKeywords(FRXClassifyContext &ctx);
StatusCode FRXSplitSubPremiseKeywords(FRXClassifyContext &ctx);
StatusCode FRXJoinStreetContinuations(FRXClassifyContext &ctx);
StatusCode FRXClassifyPremiseBeforeStreet(FRXClassifyContext &ctx);
StatusCode FRXFindPremiseBeforeFirstStreet(FRXClassifyContext &ctx);

// ---- Passes 13-35 -----------------------------------------------------------

StatusCode FRXTidyBlocks(FRXClassifyContext &ctx);                  // 13 and 35
StatusCode FRXDropUnclassifiedNearMapped(FRXClassifyContext &ctx);  // 14
StatusCode FRXClassifySubPremiseLines(FRXClassifyContext &ctx);     // 15
StatusCode FRXMarkOtherBeforeKeywords(FRXClassifyContext &ctx);     // 16
StatusCode FRXPruneCandidatesByOrder(FRXClassifyContext &ctx);      // 17
StatusCode FRXRemoveUsedCandidates(FRXClassifyContext &ctx, uint32_t mode);  // 18 (3) and 25 (0)
StatusCode FRXPruneByItemOrder(FRXClassifyContext &ctx);            // 19
StatusCode FRXCollectElementUse(FRXClassifyContext &ctx);         // 20
StatusCode FRXCollapseSameCandidates(FRXClassifyContext &ctx);    // 21
StatusCode FRXClassifyStreetOrL42Tokens(FRXClassifyContext &ctx); // 22
StatusCode FRXClassifyLieuDit(FRXClassifyContext &ctx);           // 23
StatusCode FRXResolveStreetGroups(FRXClassifyContext &ctx);       // 24
StatusCode FRXChooseRetainedElements(FRXClassifyContext &ctx);    // 26
StatusCode FRXClassifyTextBeforePlace(FRXClassifyContext &ctx);   // 27
StatusCode FRXClearStreetMarks(FRXClassifyContext &ctx);          // 28
StatusCode FRXJoinElementWithKeyword(FRXClassifyContext &ctx);    // 29
StatusCode FRXTrimKeywordBlocks(FRXClassifyContext &ctx);         // 30
StatusCode FRXPropagateKeywordLine(FRXClassifyContext &ctx);      // 31
StatusCode FRXAddEntreeBlock(FRXClassifyContext &ctx);            // 32
StatusCode FRXDropExcludedKeywordBlocks(FRXClassifyContext &ctx); // 33
StatusCode FRXSplitMappedL42(FRXClassifyContext &ctx);            // 34

// Tidies block i for keeping as a keyword block (trailing connectors,
// white space; lastChar set); with the outputs (either may be null) notes a
// descriptor opening it and empties it when it repeats a street given
// before. 1 when the block is left empty or is a retention exclusion word.
uint32_t FRXCleanKeywordBlock(FRXClassifyContext &ctx, uint32_t i, uint32_t *descriptorFound, uint32_t *unplaced);

// ---- Block operations ------------------------------------------------------

// Grows the array in steps of 10 blocks until neededFree more blocks fit;
// -1001 "VOV: allocating additional space for classified text blocks"
// (level 1) with the array and its capacity unchanged.
StatusCode FRXGrowBlocks(FRXClassifyContext &ctx, uint32_t neededFree);
// Splits block i at offset: block i keeps text[0, offset), the new block
// i + 1 gets the rest (a copy of block i otherwise, replacementOffset 0);
// both lose aloneOnLine. Grows the array by 10 when full: -1001 "VOV:
// allocating additional space for classified text blocks" with the array
// unchanged. offset is clamped to the text length.
StatusCode FRXSplitBlock(FRXClassifyContext &ctx, uint32_t i, uint32_t offset);
// Index bookkeeping after FRXSplitBlock(i, offset).
void FRXAdjustAfterSplit(uint32_t i, uint32_t offset, uint32_t *index, uint32_t *pos);
void FRXDeleteBlock(FRXClassifyContext &ctx, uint32_t i);
// Appends a space and the next block's text (cut at 95 characters) and
// removes the next block; firstChar and lastChar stay.
void FRXJoinWithNextBlock(FRXClassifyContext &ctx, uint32_t i);
void FRXTrimBlock(TextBlock &block);
void FRXStripLeadingZeros(TextBlock &block);
void FRXSetBlockElement(TextBlock &block, const BlockElement &element);
void FRXSetBlockKeywordClass(TextBlock &block, uint32_t klass);
void FRXRemoveCandidate(TextBlock &block, uint32_t k);
uint32_t FRXAllStreetLike(const TextBlock &block);
// mode bit 1: do not reject because another block is mapped with E.
uint32_t FRXBlockMayBe(const FRXClassifyContext &ctx, uint32_t n, const BlockElement &element, uint32_t mode);
uint32_t FRXIsPlaceCandidate(const EngineInstance *instance, const BlockElement &element);
uint32_t FRXIsExcludedL11(const EngineInstance *instance, const BlockElement &element);
uint32_t FRXIsStreetDescriptor(const EngineInstance *instance, const char *text);
// Sets lastChar from firstChar and the text length (a block left empty gets
// lastChar = firstChar - 1, wrapping like the unsigned field does).
void FRXSetLastChar(TextBlock &block);

// ---- Premise numbers, suffixes, ordinals --------------------------------------

// A premise suffix in block's text at offset: *end after it and the white
// space that follows; 1 when found.
uint32_t FRXRecognisePremiseSuffix(const EngineInstance *instance, const TextBlock &block, uint32_t offset,
                                   uint32_t *end);
struct FRXPremiseNumber {
    uint32_t numberBlock, numberOffset;
    uint32_t afterBlock, afterOffset;
    uint32_t suffixFound, suffixBlock, suffixOffset;
};
// A premise number that ends right before position p of block i.
uint32_t FRXFindPremiseNumber(const FRXClassifyContext &ctx, uint32_t i, uint32_t p, FRXPremiseNumber *out);
// The standard form (at most 31 characters) of an ordinal opening text.
uint32_t FRXExpandOrdinal(const EngineInstance *instance, const char *text, char *form);
StatusCode FRXClassifyLeadingNumber(FRXClassifyContext &ctx, uint32_t j, uint32_t *succeeded);

// ---- Small operations shared with the French rules -------------------------------

// Number of byte-17 characters opening part `part` of a tag text whose
// parts are separated by bytes 5 or 11 (0xffff counts as 0).
uint32_t FRXCountLeadingMarks(const char *text, uint32_t part);
uint32_t FRXIsL42(const BlockElement &element);
uint32_t FRXElementClassOf(const BlockElement &element);
uint32_t FRXElementsMatch(const BlockElement &a, const BlockElement &b);
uint32_t FRXStreetInstanceMapped(const LLD *lld, const MapEntry *map, uint32_t mapCount);
uint32_t FRXBlockMayBeElement(const TextBlock &block, const BlockElement &element);
void FRXFindElementBlocks(const TextBlock *blocks, uint32_t count, const BlockElement &element, uint32_t *found,
                          uint32_t *first, uint32_t *last);
uint32_t TextHasAlnum(const char *text);
uint32_t IsEmptyTagPart(const char *text);
uint32_t CountNonBlank(const char *text);
void StripToFirstDigit(char *text);

}  // namespace kt::engine
