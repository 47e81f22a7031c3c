// Writes dictionary files (and dictionary blocks of additional data sets) for
// tests and benchmarks: the 256-byte header, word records laid out as
// backward prefix chains, the mixed word index and the alias trie.
//
// Layout produced: header (256 bytes) | word records | word index (u32
// entries, mixed with kt::store::kWordIndexMixing) | alias area (when any
// alias was added) ; header offset 0 holds the block size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "kt_base.h"
#include "support/temp_dir.h"

namespace kt::test {

// Reference of a tree field to a dictionary word: the index kind (the result
// code of gatIxBitPrefix, 0 to 7) and the payload that follows its prefix.
struct WordRef {
    uint32_t kind = 6;
    uint32_t payload = 0;
};

class DictionaryWriter {
public:
    // One record of a raw chain (for malformed or hand-made chains).
    struct Record {
        uint8_t prefix = 0;        // bits 0-5 of the flags byte
        bool last = false;         // bit 7
        bool extraHeader = false;  // bit 6: four further header bytes
        std::string text;
    };

    DictionaryWriter();

    // Records whose word starts below this offset get 6-byte headers. Must be
    // set before the first word; the default (256) gives every record a
    // 2-byte header.
    void SetBoundary(uint32_t boundary);
    // The tree size written at header offset 54.
    void SetTreeSize(uint32_t treeSize);
    // Any other u32 header field (drill-down index fields and the like).
    void SetHeaderU32(uint32_t offset, uint32_t value);
    void SetHeaderU16(uint32_t offset, uint16_t value);

    // Adds a word (stored bytes: the byte 17 stands for a space inside a
    // word) with an index entry of its own and gives the entry number. The
    // same text added again gives the entry it got the first time.
    uint32_t AddWord(std::string_view word);
    // Adds words that share their leading bytes as one backward prefix chain
    // (each word's own tail record, then the shared records, the last with
    // prefix 0); gives their entry numbers in the order given.
    std::vector<uint32_t> AddPrefixGroup(const std::vector<std::string> &words);
    // Appends a raw chain of records and gives the offset of its first record
    // (for index kind 7 or AddIndexEntry); no index entry is made.
    uint32_t AddChain(const std::vector<Record> &records);
    // Appends bytes as they are (malformed records) and gives their offset.
    uint32_t AddRawBytes(std::string_view bytes);
    // Offset of the first record of an entry's word.
    uint32_t RecordOffset(uint32_t entry) const;
    // Appends an index entry holding value (before mixing: bit 31 selects the
    // secondary table, the rest is a record offset); gives its number.
    uint32_t AddIndexEntry(uint32_t value);
    // Adds index entries pointing at the first word until there are count.
    void PadIndexTo(uint32_t count);
    uint32_t EntryCount() const;

    // The gatIxBitPrefix row that the final index size chooses (0, 2, 4) and
    // the reference of an entry under it. Valid once every entry is added.
    uint32_t EntryRow() const;
    WordRef RefFor(uint32_t entry) const;
    // Index kind 7: the word's record offset itself.
    WordRef DirectRef(uint32_t entry) const;
    static WordRef EmptyWordRef() { return WordRef{6, 0}; }

    // Adds an alias record: key ObjectCode, level, tag number and word, with
    // alias flags and the alias form.
    void AddAlias(uint32_t objectCode, uint32_t level, uint32_t tagNumber, std::string_view word, uint32_t flags,
                  std::string_view form);
    // The most records in one trie node (default 64); small values give
    // tries of several levels.
    void SetAliasNodeSize(uint32_t records);
    // Writes a format word other than 0 (the reader then ignores the area).
    void SetAliasFormatWord(uint32_t value);

    // The whole dictionary block.
    std::vector<uint8_t> Build() const;

private:
    uint32_t NextOffset() const;
    void AppendRecord(const Record &record, bool wordBelowBoundary);
    // Records covering word[from:] backwards, the last one with prefix from.
    void AppendWordTail(const std::string &word, uint32_t from, bool wordBelowBoundary, bool lastOfChain);
    uint32_t TailBytes(const std::string &word, uint32_t from, bool wordBelowBoundary) const;
    std::vector<uint8_t> BuildAliasArea() const;

    std::vector<uint8_t> header_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> headerOverrides_;
    std::vector<uint8_t> records_;  // from offset 256
    std::vector<uint32_t> index_;   // values before mixing
    std::vector<uint32_t> entryOffset_;
    std::unordered_map<std::string, uint32_t> wordEntries_;
    std::vector<std::string> aliases_;  // key, byte 5, eight hex digits of flags, form
    uint32_t boundary_ = 256;
    uint32_t aliasNodeSize_ = 64;
    uint32_t aliasFormat_ = 0;
};

// A dictionary block written to a temporary file (after prefix filler
// bytes, the table's base offset) and loaded into a MutTable: kFile through
// SetupMutTable (words read from the file), kImageIndex and kImageWhole
// through LoadTpxImage modes 1 and 2. Frees the table and closes the file at
// the end of its scope (which must lie inside the library's start-up).
class LoadedDictionary {
public:
    enum class Mode { kFile, kImageIndex, kImageWhole };

    LoadedDictionary(const std::vector<uint8_t> &block, Mode mode, uint64_t prefix = 0);
    ~LoadedDictionary();
    LoadedDictionary(const LoadedDictionary &) = delete;
    LoadedDictionary &operator=(const LoadedDictionary &) = delete;

    StatusCode status() const { return status_; }
    kt::store::MutTable &table() { return table_; }
    int handle() const { return fd_; }
    const std::string &path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
    StatusCode status_ = KT_OK;
    kt::store::MutTable table_;
};

}  // namespace kt::test
