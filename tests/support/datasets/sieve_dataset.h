// Drill-down data sets on disk for tests and benchmarks, opened as a host
// opens them: the tree (base.dts), the main dictionary with its drill-down
// index appended (base.tpx) and additional data sets (name.ads, name.tpx
// when the set's dictionary is a file of its own) each optionally carrying
// an additional index; then a KTLL2Access store instance on the data set
// (its dictionary read from the file or held whole in memory) and a
// KTSVIAccess reader opened through it with the data directory, base name
// and store handle.
//
// Order of writing: the tree first (WriteTree gives every node its
// position, which the index writers' entries and references need), then the
// additional sets (their blocks hang below tree positions), then the main
// dictionary (words that additional sets take from it must be added first).
//
// An additional index is written as if its set were the first one opened:
// its own objects are numbered from the main tree's end (TreeSize() plus
// the object's local offset). A store that opens other sets before it
// numbers them from its AdsInfoEntry.qwFirst instead; the reader relocates.
//
// No GoogleTest here: benchmarks use it too. Everything runs inside the
// library's start-up (KTBeginLibrary .. KTEndLibrary).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kt_base.h"
#include "kt_sieve.h"
#include "support/writers/ads_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/sieve_index_writer.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

// Where store instances keep the main dictionary: read from its file
// (dictionary mode 0), or loaded whole into memory (mode 2).
enum class SieveDictionaryPlace : uint64_t { kFile = 0, kMemory = 2 };

class SieveDataSet {
public:
    // Files go into directory (which must exist) under the base name.
    explicit SieveDataSet(const std::string &directory, std::string base = "gbr");

    // Builds the tree and writes base.dts; node positions are known after.
    void WriteTree(TreeWriter &tree);
    // Writes base.tpx: the dictionary with index appended (null: none).
    void WriteDictionary(const DictionaryWriter &dictionary, SieveIndexWriter *index);
    // Writes base.tpx as given (hand-made blocks).
    void WriteDictionaryBlock(const std::vector<uint8_t> &block);
    // Writes name.ads, and name.tpx when ownDictionaryFile, with index as the
    // set's additional index (null: none). Needs the tree written.
    void WriteAdditional(const std::string &name, AdsWriter &ads, SieveIndexWriter *index,
                         bool ownDictionaryFile = false);

    // The data directory ending in '/', as the store and the reader take it.
    const std::string &Directory() const { return directory_; }
    const std::string &Base() const { return base_; }
    // The main tree's size: the first position after the main tree, where
    // an additional index's own objects are numbered from.
    uint64_t TreeSize() const { return treeSize_; }

    // KTLL2Access code 0 (version 5) on the data set with the additional
    // sets named in adsNames ("a,b", null: none); the request's status.
    // *store is null on failure.
    StatusCode OpenStore(void **store, SieveDictionaryPlace place, const char *adsNames = nullptr) const;
    // KTLL2Access code 1; *store becomes null.
    static StatusCode CloseStore(void **store);
    // KTSVIAccess code 0 through the store instance; *capabilities (may be
    // null) receives the capability word. The request's status.
    StatusCode OpenReader(void *store, SieveReader **reader, uint64_t *capabilities = nullptr,
                          uint32_t kept = 0) const;
    // KTSVIAccess code 1 (null reader: nothing); *reader becomes null.
    static StatusCode CloseReader(SieveReader **reader);

private:
    void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) const;

    std::string directory_;
    std::string base_;
    uint64_t treeSize_ = 0;
};

// A store instance with a reader on it, as one host thread holds them;
// both closed (reader first) at the end of its scope.
class SieveHost {
public:
    SieveHost(const SieveDataSet &set, SieveDictionaryPlace place, const char *adsNames = nullptr);
    ~SieveHost();
    SieveHost(const SieveHost &) = delete;
    SieveHost &operator=(const SieveHost &) = delete;

    bool Ok() const { return storeStatus_ == KT_OK && readerStatus_ == KT_OK && reader_ != nullptr; }
    StatusCode StoreStatus() const { return storeStatus_; }
    StatusCode ReaderStatus() const { return readerStatus_; }
    void *Store() const { return store_; }
    SieveReader *Reader() const { return reader_; }
    uint64_t Capabilities() const { return capabilities_; }

private:
    void *store_ = nullptr;
    SieveReader *reader_ = nullptr;
    uint64_t capabilities_ = 0;
    StatusCode storeStatus_ = KT_OK;
    StatusCode readerStatus_ = KT_OK;
};

// The hand-made main index (sieve_golden.h) as the dictionary of a data
// set whose tree is its root alone (dictionary field 54 set to the tree's
// size, the rest as worked out); its data positions lie outside the tree
// (searches, links and bitmaps only; no ancestry tests).
void WriteSieveGoldenDataSet(SieveDataSet &set);

// A small town written with the writers, its main index telling what the
// hand-made one tells with real tree positions:
//   root
//     place HIGH: streets ABBEY RD, BRIDGE ST
//     place HILL: streets BANK ST and one without a name
//     place KING: organisation POST OFFICE, premise 1
// Main index (no PO box bitmap area, F 3, D 1): HIGH (street bitmap
// {ABBEY RD, BRIDGE ST} all marked, object HIGH), HILL (street bitmap
// {BANK ST, nameless} marked on the nameless one, object HILL with count 2,
// offset 0x30, length 0x10), KING (organisation bitmap {POST OFFICE},
// objects KING and premise 1 with the direct mark).
// With additional sets ("pad" without an index, then "extra"): set extra
// has the street MEWS LN below HIGH and the organisation KING ARMS below
// KING; its index holds the key HIGH (street bitmap {MEWS LN}, object HIGH:
// merges with the main HIGH into one result of two links) and the
// structure key "\x01" "ARMS" (organisation bitmap {KING ARMS}, object KING),
// which its extension index gives for the main KING's link-info reference.
// Set pad (one person below ABBEY RD) is opened first, so extra's positions
// are relocated by pad's data length.
struct SieveTownOptions {
    bool additionalSets = false;
    bool extraOwnDictionaryFile = false;
};

struct SieveTown {
    // Main-tree positions.
    uint64_t high = 0, abbey = 0, bridge = 0;
    uint64_t hill = 0, bank = 0, nameless = 0;
    uint64_t king = 0, post = 0, kingOne = 0;
    // Positions of set extra's objects in a store that opens "pad,extra"
    // (0 without additional sets), and as its index stores them.
    uint64_t mews = 0, kingArms = 0;
    uint64_t mewsStored = 0, kingArmsStored = 0;
    // The names to open the store with (null without additional sets).
    const char *adsNames = nullptr;
    // Link-info references of the main keys (from the writer's layout).
    uint32_t highRef = 0, hillRef = 0, kingRef = 0;
};

SieveTown WriteSieveTown(SieveDataSet &set, const SieveTownOptions &options = {});

// A synthetic data set of many places for threads and benchmarks: places
// with made-up one-word names (letters, distinct), each with
// streetsPerPlace streets below it named from a word list. Main index: one
// key per place (links: street bitmap of its streets, the place as object),
// a key tree of node capacity capacity; the street table sorted by key as
// the step's binary search needs, so each bitmap lists its entries in key
// order. No organisations, no PO box area.
struct SieveGridOptions {
    uint32_t places = 300;
    uint32_t streetsPerPlace = 3;
    uint16_t capacity = 8;
    uint32_t seed = 1;
};

struct SieveGrid {
    std::vector<std::string> placeNames;  // in the order made (not sorted)
    std::vector<uint64_t> placePositions;
    uint32_t streetCount = 0;
};

// namePrefix goes before every place name (long keys sharing a beginning).
SieveGrid WriteSieveGrid(SieveDataSet &set, const SieveGridOptions &options = {}, const std::string &namePrefix = {});

}  // namespace kt::test
