// The names Overlay plugin's parts: the names data block, the string area
// and the walk of a person list in the names tree, each reading the set's
// file through a handle and its size. The plugin entry (ovd_plugin_names.cpp)
// turns the persons into items. Folder dependencies: the kernel only.
//
// Data block at the plugin data offset, little-endian u32 words: tree
// offset T (absolute; where the block ends and the tree begins), strings
// offset S (absolute; where the string area begins and the tree ends),
// direct width w (bits of a direct string offset, at most 32), table count
// N, N string offsets (the frequent strings); then 26 bytes: the initial
// letters.
//
// Person list, a bit stream read high bit first from a record's bit offset:
//   subpremise entries: one bit (first entry: 1 no subpremise, 0 a string
//     reference follows; later entries: 1 ends the list, 0 a reference
//     follows), then the entry's surname entries;
//   surname entries: from the second on a bit (1 ends them), a reference,
//     then the forename entries;
//   forename entries: from the second on a bit (1 ends them), a reference,
//     a bit (1 no initial; 0 five bits, the index of the initial letter).
// String reference: 1 + 10 bits (entry of the frequent strings), 01 + w bits
// (the string offset), 001 (no new string), 000 (the previous reference
// stands).
//
// String at offset o of the string area: fragments from S + o on, each a
// byte total length (header included), a flag byte (bits 0-5 the position
// in the string where its characters begin, bit 6 an 11-byte header instead
// of 7, bit 7 the last fragment), the rest of the header and the
// characters. The first fragment's characters run from its position to the
// end of the string; each further one's from its position up to where the
// fragment before it began.
#pragma once

#include <cstdint>
#include <string_view>

#include "kt_base.h"
#include "kt_status_kernel.h"

namespace kt::overlay {

constexpr uint32_t kNamesInitialCount = 26;
constexpr uint32_t kNamesMaxDirectWidth = 32;
constexpr uint32_t kNamesTableIndexBits = 10;
constexpr uint32_t kNamesInitialBits = 5;
// A string holds at most this many characters.
constexpr uint32_t kNamesMaxString = 255;

// The file that a set reads: its handle and its size.
struct NamesFile {
    int handle = -1;
    uint64_t size = 0;
};

struct NamesBlock {
    uint64_t treeOffset = 0;
    uint64_t stringsOffset = 0;
    uint32_t directWidth = 0;
    uint32_t tableCount = 0;
    uint32_t *table = nullptr;  // allocated with _AllocFixed; none when the count is 0
    uint8_t initials[kNamesInitialCount] = {};
};

// Reads the block at offset (the plugin data offset; 0: none). 0;
// KT_ERR_WD2_NO_PLUGIN_DATA for no block, one that runs past the end of the
// file or a direct width above 32; KT_ERR_NO_MEMORY; file statuses. On
// failure the block is empty.
StatusCode LoadNamesBlock(const NamesFile &file, uint64_t offset, NamesBlock *block);
void FreeNamesBlock(NamesBlock *block);

// A string of the string area, read into text.
struct NamesString {
    char text[kNamesMaxString + 1] = {};
    uint32_t length = 0;
    std::string_view View() const { return {text, length}; }
};

// Reads the string at offset o of the string area. True with the string in
// *out (the empty text when it is not completed down to position 0); false,
// *out unchanged, when no new text comes of it: a fragment shorter than its
// header or cut by the end of the file, one whose characters stop short of
// where the fragment before it began, one that does not begin before it, or
// a first fragment that would end past 255 characters.
bool ReadNamesString(const NamesFile &file, const NamesBlock &block, uint64_t o, NamesString *out);

// One person of a list; the texts are valid during the call.
struct NamesPerson {
    std::string_view subpremise;
    std::string_view surname;
    std::string_view forename;
    char initial = 0;  // 0: none
};

class NamesPersonSink {
public:
    // A non-zero status stops the walk and is its result.
    virtual StatusCode Person(const NamesPerson &person) = 0;

protected:
    ~NamesPersonSink() = default;
};

// Walks the person list whose bit offset in the tree is record, passing over
// the first skip persons and handing the next ones to sink until limit of
// them were handed (a limit of 0 sets none) or the list ends. 0;
// KT_ERR_WD2_PAST_PLUGIN_DATA when the list begins at or past the strings
// offset, runs past it, or names a frequent string past the table's count;
// KT_ERR_WD2_EMPTY_ENTRY for an initial letter index of 26 or more; file
// statuses; a sink's status.
StatusCode WalkNamesList(const NamesFile &file, const NamesBlock &block, uint32_t record, uint64_t skip,
                         uint64_t limit, NamesPersonSink &sink);

}  // namespace kt::overlay
