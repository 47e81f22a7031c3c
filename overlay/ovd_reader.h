// The Overlay data file reader's own records and operations: the reader,
// loading and opening sets, the header and code-table decoding, the record
// lookup of one data position and the evaluation. Folder dependencies: the
// kernel only (files, directories, memory, strings, error texts).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kernel/strings/kt_bits.h"
#include "kt_overlay_reader.h"

namespace kt::overlay {

// Bits gathered for a plugin, most significant bit first; grows as needed
// (allocated with _ReAllocFixed). The reader keeps one and reuses it.
struct OutputBits {
    uint8_t *bytes = nullptr;
    uint64_t capacity = 0;  // bytes
    uint64_t bits = 0;
    // Appends the low n bits (at most 32) of value. False: no memory.
    bool Append(uint32_t value, uint32_t n);
    void Clear() { bits = 0; }
    void Free();
};

}  // namespace kt::overlay

struct OverlayReader {
    DataSetRecord *ptDataSet = nullptr;       // the caller's
    char *psDataId = nullptr;
    char *psLanguage = nullptr;               // none when not given
    char *psDirectory = nullptr;
    uint64_t qwLoadedCount = 0;
    uint64_t qwCapacity = 0;
    OverlayDataSet **aptSets = nullptr;
    uint64_t qwListedCount = 0;
    uint64_t qwListedCapacity = 0;
    OverlaySetDefinition **aptListed = nullptr;
    uint64_t qwResultCount = 0;
    uint64_t qwResultCapacity = 0;
    OverlayReaderResult *ptResults = nullptr;
    kt::overlay::OutputBits tOutput;
};

namespace kt::overlay {

constexpr uint64_t kInitialSetCapacity = 10;
constexpr uint64_t kReadWindowSize = 1200;    // bytes of the read buffer
constexpr uint64_t kGatherLimitBits = 2048;   // an evaluation stops gathering beyond
constexpr uint32_t kLinkDepthLimit = 32;      // sub-records followed within one lookup
constexpr uint64_t kHeaderReadSize = 33;
constexpr uint32_t kMaxCodeLength = 25;
constexpr uint32_t kMaxExtraBits = 32;

// The one place through which a damaged-file status passes: reports code
// with "WD2: " and what, and returns code.
StatusCode Corrupt(StatusCode code, const char *what);

// ---- Header and code area (pure functions over bytes) -------------------------

struct OvdHeader {
    uint32_t version = 0;
    uint32_t flags = 0;
    uint64_t codeOffset = 0;
    uint64_t tableOffset = 0;
    uint64_t recordOffset = 0;
    uint64_t pluginOffset = 0;  // 0: no block
    char identity[KT_OVD_IDENTITY_SIZE] = {};
};

// Parses the first bytes of a file of fileSize bytes. 0; KT_ERR_WD2_VERSION
// for version 3 or more; KT_ERR_READ_SEEK for fewer than 33 bytes or
// offsets out of order or past the end of the file.
StatusCode ParseHeader(std::span<const uint8_t> head, uint64_t fileSize, OvdHeader *header);

// The code and the name of a code area; the code after the two stored-code
// replacements. Views into area. 0 or KT_ERR_READ_SEEK (no terminator).
StatusCode ParseCodeArea(std::span<const uint8_t> area, std::string_view *code, std::string_view *name);

// ---- Code tables ---------------------------------------------------------------

// Parses the step table and, when bytes remain, the length table from the
// bytes between the table offset and the record offset into tables
// allocated with _AllocFixed. 0, KT_ERR_READ_SEEK (a table larger than its
// bytes, a code length outside 1-25, extra bits above 32), KT_ERR_NO_MEMORY.
// On failure both tables are empty.
StatusCode ParseCodeTables(std::span<const uint8_t> bytes, OverlayCodeTable *step, OverlayCodeTable *length);
void FreeCodeTable(OverlayCodeTable *table);

// Decodes one value at the cursor: the first entry whose code equals the
// leading bits, then its extra bits added to its base. 0; KT_ERR_WD2_NO_CODE
// when no entry matches; KT_ERR_READ_SEEK when the extra bits run past the
// cursor's bytes. The cursor advances only on success.
StatusCode DecodeValue(const OverlayCodeTable &table, BitCursor &cursor, uint64_t *value);

// ---- Record lookup -------------------------------------------------------------

// Looks data position p up with range offset r in a set open for reading
// and appends the bits found to out (nothing when p falls between entries).
// 0; KT_ERR_WD2_EMPTY_ENTRY (empty entry at p, range offset outside its
// entry, a damaged range body, sub-records nested too deep);
// KT_ERR_WD2_NO_CODE; KT_ERR_READ_SEEK (an entry past the end of the file,
// checked before anything grows); KT_ERR_NO_MEMORY; file statuses.
StatusCode LookupPosition(OverlayDataSet *set, uint64_t p, uint64_t r, OutputBits &out);

// ---- Sets ----------------------------------------------------------------------

using PluginChooser = OverlayDataPluginFn (*)(const char *code);

// Checks a set name that a caller gives to Open set: a bare name or a full
// name in the reader's directory, judged after its leading blanks and tabs.
// KT_ERR_WD2_NAME_FORM for a name beginning with '$' or '!',
// KT_ERR_WD2_NAME_OUTSIDE for ".." or another directory.
StatusCode CheckSetName(const OverlayReader *reader, const char *name);

// Loads the file name (default extension "ovd") from directory: header,
// code area, plugin (chosen by choose) and its definition; the file is
// closed again. *set receives the new set. On failure nothing is kept.
StatusCode LoadSet(OverlayReader *reader, const char *directory, const char *name, OverlayDataSet **set,
                   PluginChooser choose = nullptr);

// Adds a loaded set to the reader (a set of the same code, ignoring case,
// already loaded is used instead and the new one freed). *added receives
// the set in the reader. KT_ERR_NO_MEMORY (the new set freed).
StatusCode AddSet(OverlayReader *reader, OverlayDataSet *set, OverlayDataSet **added);

// Opens a loaded set for reading: the file, the read buffer, the code
// tables. KT_ERR_WD2_SET_OPEN when it is open already.
StatusCode OpenSetForReading(OverlayDataSet *set);
// Closes a set for reading (read buffer, code tables, file).
void CloseSetForReading(OverlayDataSet *set);
// Frees a set with its definition (plugin requests 3 and 1) and contents.
void FreeSet(OverlayDataSet *set);

// The loaded set whose code equals code ignoring case and accents, or none.
OverlayDataSet *FindLoadedSet(const OverlayReader *reader, const char *code);

// ---- Reader operations behind the function codes ---------------------------

StatusCode OpenReader(OverlayReaderRequest *request);
void CloseReader(OverlayReader *reader);
StatusCode ListSets(OverlayReader *reader, OverlayReaderRequest *request);
StatusCode OpenSet(OverlayReader *reader, OverlayReaderRequest *request);
StatusCode Evaluate(OverlayReader *reader, OverlayReaderRequest *request);
StatusCode ChangeDirectory(OverlayReader *reader, const char *directory);

// Registers the error-text provider of the reader's codes (once).
void LinkReaderTexts();
const char *ReaderErrorText(int code);

}  // namespace kt::overlay
