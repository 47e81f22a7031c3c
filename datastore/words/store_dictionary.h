// The dictionary of a data set: its 256-byte header, the word index and word
// records through which the tree's words are read (ReadDict), and the alias
// area that adds alternative forms to words. One MutTable is shared by every
// store instance of a data set; each instance works on its own copy of the
// first part of the record (image, index, sizes, file handle, alias state).
//
// Every read is bounded by what the table knows of its bytes: the image
// size, the index entry count, the alias area size. File reads are
// positional, so instances that share a handle never disturb each other.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::store {

// Header field offsets of a dictionary block (little-endian u32 unless said).
constexpr uint32_t kTpxHeaderSize = 256;
constexpr uint32_t kTpxBlockSize = 0;      // end of the alias area
constexpr uint32_t kTpxBoundary = 4;       // records of words below it have 6-byte headers
constexpr uint32_t kTpxWordEnd = 12;       // end of word records, start of the word index
constexpr uint32_t kTpxIndexEnd = 16;      // end of the word index
constexpr uint32_t kTpxTreeSize = 54;      // positions of the tree file's object area
constexpr uint32_t kTpxAliasStart = 62;    // start of the alias area, 0 for none

// Every word index entry is stored combined by exclusive or with this
// constant; readers and writers of dictionaries use it alike.
constexpr uint32_t kWordIndexMixing = 0x6D2B79F5u;

// Entry counts that choose the entry row of gatIxBitPrefix.
constexpr uint64_t kIndexRow0Limit = 66048;
constexpr uint64_t kIndexRow2Limit = 132096;

// The flags byte of a front-coded record, word records and alias trie
// records alike: the low six bits give how many leading bytes the record
// shares with the one before it; 0x80 marks the last record of its run.
constexpr uint8_t kPrefixMask = 0x3f;
constexpr uint8_t kLastRecord = 0x80;

// Index kinds of word references.
constexpr uint32_t kKindEmptyWord = 6;
constexpr uint32_t kKindDirectOffset = 7;
constexpr uint32_t kKindAncillary = 8;

// The longest word that ReadDict assembles.
constexpr uint32_t kMaxWordLength = 255;

// Bytes of the alias search's text buffer per depth level.
constexpr uint32_t kAliasTextSize = 264;

// Work record of one depth level of an alias search.
struct AliasLevel {
    const uint8_t **pptRecords = nullptr;  // the node's records, a slice of the pointer pool
    uint64_t qwCount = 0;
    char sText[kAliasTextSize] = {};
};

// The record pointers of the nodes on one search path share one pool: the
// nodes of a path are distinct, so together they hold at most every record
// of the area, and the pool is bounded by what the area can hold rather than
// by depth x largest node.
struct AliasIndex {
    const uint8_t *pbyData = nullptr;  // area + 8
    uint64_t qwLength = 0;             // bytes of node data (area size - 8, less the trailer)
    uint32_t dwDepth = 0;
    uint32_t dwLargestNode = 0;
    AliasLevel *ptLevels = nullptr;    // dwDepth work records; none = no lookups
    const uint8_t **pptPool = nullptr;
    uint64_t qwPoolSize = 0;
};

struct MutTable {
    const uint8_t *pbyImage = nullptr;   // loaded part of the dictionary block (from its base), or none
    uint64_t qwImageSize = 0;            // bytes held by the image
    uint8_t *pbyImageBlock = nullptr;    // the image when this record loaded it (copies hold none)
    const uint8_t *pbyIndex = nullptr;   // word index entries (in the image or a block of its own)
    uint64_t qwIndexEntries = 0;
    uint8_t *pbyIndexBlock = nullptr;    // the word index when loaded as a block of its own
    uint64_t qwTreeSize = 0;
    uint64_t qwBoundary = 0;
    uint64_t qwWordEnd = 0;
    uint64_t qwBase = 0;                 // offset of the dictionary block in its file
    int32_t bWholeFile = 0;
    int32_t hFile = -1;
    uint32_t dwEntryRow = 0;             // 0, 2 or 4
    int32_t bDisplay = 0;                // index-number display (request code 9)
    MutTable *ptSecondary = nullptr;
    const uint8_t *pbyAlias = nullptr;   // alias area, none when absent or not format 0
    uint64_t qwAliasSize = 0;
    uint8_t *pbyAliasBlock = nullptr;    // the alias area when read as a block of its own
    AliasIndex tAlias;
    // Kept in the shared record only.
    char sDataDir[256] = {};
    char sBaseName[256] = {};
    uint32_t dwOpenFlag = 0;
    // The record this one replaced when a later user asked for an image that
    // an earlier user had not loaded: the earlier users' copies still point
    // into its blocks, so it lives as long as this one.
    MutTable *ptSuperseded = nullptr;
};

// The gatIxBitPrefix entry row for an index of entries entries: 0, 2 or 4.
uint32_t EntryRowForIndex(uint64_t entries);

// Reads the 256-byte header at the table's base offset from hFile (without
// moving the handle's file position), the word index (header offsets 12 to
// 16) into a block of its own, chooses the entry row, and reads the alias
// area into a block of its own when header offset 62 is not 0. Status 0,
// -1001 or a file status; on failure nothing it allocated stays allocated.
StatusCode SetupMutTable(MutTable *table, int hFile);

// Reads the header at the table's base offset, then loads the block from its
// base into the image: everything to the end of the file when mode is above 1
// (whole-file flag 1), else up to header offset 16 (word records and index);
// the index and the alias area point into the image when they lie inside it,
// else the alias area is read into a block of its own. Status 0, -1001 or a
// file status; on failure nothing it allocated stays allocated.
StatusCode LoadTpxImage(MutTable *table, int hFile, uint64_t mode);

// Fills an instance's copy from the shared table: image, index, sizes, base,
// whole-file flag, entry row, alias area; display flag 0, no secondary table,
// the given file handle, an empty alias search state (SetupAlias builds it).
void CopyMutTableForInstance(MutTable *copy, const MutTable *shared, int hFile);

// Frees the blocks the table itself loaded (index block, alias block, image
// block) and its alias search state, and empties those fields; the record
// itself stays. A copy holds no blocks of its own, so this frees nothing of
// the shared table it was copied from.
void FreeMutTableBlocks(MutTable *table);

// Writes the word (kind, number) terminated and cut to bufferSize - 1 bytes,
// without a leading byte 1, or the decimal word value in display mode.
// Status 0 or -2405. A word that cannot be read at all is -2405, never an
// empty word with status 0 (kind 6 is the empty word).
StatusCode ReadDict(uint64_t wordNumber, uint32_t kind, char *buffer, uint64_t bufferSize, const MutTable *table);

// Builds the alias search state over an alias area, on an empty state. An
// absent area, a format word other than 0, or a trailer (depth, largest
// node) that the area cannot hold gives an empty state (no lookups, status
// 0); tries deeper than 256 levels are refused alike. 0 or -1001, nothing
// left allocated on failure.
StatusCode SetupAlias(AliasIndex *state, const uint8_t *area, uint64_t size);
void DestroyAlias(AliasIndex *state);

// Called for every alias form of a word; non-zero stops the lookup.
using AliasCallback = int (*)(void *context, uint32_t aliasFlags, const char *form);

// Calls callback for every alias record whose key is that of word for
// (objectCode, level, tagNumber), in collation order. The callback's non-zero
// result, else 0; -2405 when the trie on the search's path is damaged (a
// record or child outside the area, a node larger or deeper than the trailer
// says, a text beyond the level's buffer, more records visited than the area
// holds).
int LookupAlias(AliasIndex *state, uint32_t objectCode, uint32_t level, uint32_t tagNumber, AliasCallback callback,
                const char *word, void *context);

// Collation weight of a byte in alias keys; -1 for bytes that are skipped.
int32_t AliasWeight(uint8_t byte);

}  // namespace kt::store
