// Drill-down data sets on disk, store instances and readers opened on them
// as a host opens them, and the two ready-made data sets.
#include "support/datasets/sieve_dataset.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>

#include "kt_lld.h"
#include "kt_store.h"
#include "support/writers/sieve_golden.h"

namespace kt::test {

// File names are appended straight to directory_, hence the added '/'. An empty directory stays
// empty, which makes the names relative to the working directory.
SieveDataSet::SieveDataSet(const std::string &directory, std::string base)
    : directory_(directory.empty() || directory.back() == '/' ? directory : directory + "/"), base_(std::move(base)) {}

// Replaces a file of the same name. A failure throws with the descriptor closed, but may leave the
// file cut short.
void SieveDataSet::WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const std::string path = directory_ + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("SieveDataSet: cannot create " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done until the whole
        // buffer is out.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("SieveDataSet: cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// treeSize_ is 0 until this has run, so whatever numbers positions from TreeSize() has to come
// later.
void SieveDataSet::WriteTree(TreeWriter &tree) {
    const std::vector<uint8_t> bytes = tree.Build();
    treeSize_ = tree.TreeSize();
    WriteBytes(base_ + ".dts", bytes);
}

// With an index, AppendTo also lays it out: WriteSieveTown reads the link references from
// LastLayout() after this call.
void SieveDataSet::WriteDictionary(const DictionaryWriter &dictionary, SieveIndexWriter *index) {
    WriteBytes(base_ + ".tpx", index != nullptr ? index->AppendTo(dictionary) : dictionary.Build());
}

void SieveDataSet::WriteDictionaryBlock(const std::vector<uint8_t> &block) { WriteBytes(base_ + ".tpx", block); }

void SieveDataSet::WriteAdditional(const std::string &name, AdsWriter &ads, SieveIndexWriter *index,
                                   bool ownDictionaryFile) {
    // The set's words go either into the .ads file or into a .tpx of its own, never both.
    ads.EmbedDictionary(!ownDictionaryFile);
    ads.SetSieveIndex(index);
    WriteBytes(name + ".ads", ads.Build());
    if (ownDictionaryFile) WriteBytes(name + ".tpx", ads.BuildDictionary());
    // The writer holds a bare pointer to the caller's index; it is dropped once the files are
    // written, so that it cannot outlive the index.
    ads.SetSieveIndex(nullptr);
}

// Fills a version 5 request whose slots carry the base name, the directory, the dictionary mode
// and the additional set names. The instance field takes the address of the caller's handle,
// through which the store is handed back.
StatusCode SieveDataSet::OpenStore(void **store, SieveDictionaryPlace place, const char *adsNames) const {
    *store = nullptr;
    LL2Request open{};
    open.qwSize = sizeof open;
    open.dwVersion = 5;
    open.dwFunction = KT_LL2_OPEN;
    open.pvInstance = store;
    KT_LL2_SLOT(&open, 6) = reinterpret_cast<uint64_t>(base_.c_str());
    KT_LL2_SLOT(&open, 7) = reinterpret_cast<uint64_t>(directory_.c_str());
    KT_LL2_SLOT(&open, 11) = static_cast<uint64_t>(place);
    KT_LL2_SLOT(&open, 13) = reinterpret_cast<uint64_t>(adsNames);
    KTLL2Access(&open);
    // A failed open leaves a null handle, which CloseStore accepts and skips.
    if (open.iStatus != KT_OK) *store = nullptr;
    return static_cast<StatusCode>(open.iStatus);
}

// The handle is cleared whatever status the close returns, so a second call does nothing and gives
// KT_OK.
StatusCode SieveDataSet::CloseStore(void **store) {
    if (*store == nullptr) return KT_OK;
    LL2Request close{};
    close.qwSize = sizeof close;
    close.dwVersion = 5;
    close.dwFunction = KT_LL2_CLOSE;
    close.pvInstance = store;
    KTLL2Access(&close);
    *store = nullptr;
    return static_cast<StatusCode>(close.iStatus);
}

// Unlike OpenStore, this does not clear *reader on failure; SieveHost does that for itself. The
// capability word is copied out whatever the status is.
StatusCode SieveDataSet::OpenReader(void *store, SieveReader **reader, uint64_t *capabilities, uint32_t kept) const {
    SviOpenRequest open{};
    open.qwSize = sizeof open;
    open.dwFunction = KT_SVI_OPEN;
    open.ppReader = reader;
    open.pszDataDirectory = directory_.c_str();
    open.pszBaseName = base_.c_str();
    open.dwKept = kept;
    open.pvStore = store;
    KTSVIAccess(&open);
    if (capabilities != nullptr) *capabilities = open.qwCapabilities;
    return static_cast<StatusCode>(open.iStatus);
}

StatusCode SieveDataSet::CloseReader(SieveReader **reader) {
    if (*reader == nullptr) return KT_OK;
    SviCloseRequest close{};
    close.qwSize = sizeof close;
    close.dwFunction = KT_SVI_CLOSE;
    // The close request takes the reader itself, where the open request and both store requests
    // take the address of the handle.
    close.ptReader = *reader;
    KTSVIAccess(&close);
    *reader = nullptr;
    return static_cast<StatusCode>(close.iStatus);
}

// The reader is opened only on a store that opened. When the store fails, readerStatus_ keeps its
// initial KT_OK, so the reader's status alone does not tell whether the host is usable; Ok()
// checks both.
SieveHost::SieveHost(const SieveDataSet &set, SieveDictionaryPlace place, const char *adsNames) {
    storeStatus_ = set.OpenStore(&store_, place, adsNames);
    if (storeStatus_ == KT_OK) readerStatus_ = set.OpenReader(store_, &reader_, &capabilities_);
    // OpenReader may leave the pointer as it was, and the destructor closes any reader that is not
    // null.
    if (readerStatus_ != KT_OK) reader_ = nullptr;
}

// The reader was opened through the store handle, so it goes first. Handles that never opened are
// null and are skipped; the close statuses are dropped.
SieveHost::~SieveHost() {
    SieveDataSet::CloseReader(&reader_);
    SieveDataSet::CloseStore(&store_);
}

// The tree is written first because its size, known only after WriteTree, is patched into the
// dictionary block before that block is saved.
void WriteSieveGoldenDataSet(SieveDataSet &set) {
    DictionaryWriter wordless;
    TreeWriter tree(wordless);
    set.WriteTree(tree);
    // The store takes the tree's size from dictionary field 54 (which the
    // index does not use): the hand-made block leaves it 0.
    std::vector<uint8_t> block = SieveGoldenMainBlock();
    sieve_golden_detail::Put32(block, 54, static_cast<uint32_t>(set.TreeSize()));
    set.WriteDictionaryBlock(block);
}

namespace {

// A key that only structures the tree (never a result). The walk compares
// texts by character class, skipping the 0x01, while the tree is ordered
// byte by byte: the rest of the text must sort below the node's other keys
// both ways, as ARMS does below HIGH.
const char *const kSieveTownStructureKey = "\x01" "ARMS";

// Schemes able to code any delta: 8-bit values behind the code 0, 32-bit
// ones behind the code 1.
std::vector<SieveSchemeRecord> SieveTownScheme() { return {{1, 0, 8, 0}, {1, 1, 32, 0}}; }

// The index holds positions in 32-bit fields, and WriteSieveTown ORs kSieveDirectMark onto one of
// them. The limit keeps the top bit clear: 0x7fffffff passes, 0x80000000 throws.
uint32_t Pos32(uint64_t position) {
    if (position > 0x7fffffffu) throw std::invalid_argument("SieveDataSet: position past 31 bits");
    return static_cast<uint32_t>(position);
}

}  // namespace

// Works in a fixed order: describe the tree and the additional sets, write the tree to fix the
// positions, fill the main index and set extra's index with them, write the main dictionary to
// learn the link references, and last write the additional sets, whose extension needs those
// references.
SieveTown WriteSieveTown(SieveDataSet &set, const SieveTownOptions &options) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const TreeWriter::Node high = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"HIGH"});
    const TreeWriter::Node abbey = high.Child(KT_OBJ_STREET).Tag(0, {"ABBEY", "RD"});
    const TreeWriter::Node bridge = high.Child(KT_OBJ_STREET).Tag(0, {"BRIDGE", "ST"});
    const TreeWriter::Node hill = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"HILL"});
    const TreeWriter::Node bank = hill.Child(KT_OBJ_STREET).Tag(0, {"BANK", "ST"});
    const TreeWriter::Node nameless = hill.Child(KT_OBJ_STREET).EmptyTag(0);
    const TreeWriter::Node king = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"KING"});
    const TreeWriter::Node post = king.Child(KT_OBJ_ORGANISATION).Tag(0, {"POST", "OFFICE"});
    const TreeWriter::Node kingOne = king.Child(KT_OBJ_PREMISE).Tag(0, {"1"});

    AdsWriter pad(dict);
    pad.Below(abbey).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"SMITH"});
    AdsWriter extra(dict);
    const AdsWriter::Node mews = extra.Below(high).Child(KT_OBJ_STREET).Level(0).Tag(0, {"MEWS", "LN"});
    const AdsWriter::Node kingArms = extra.Below(king).Child(KT_OBJ_ORGANISATION).Level(0).Tag(0, {"KING", "ARMS"});

    // Positions exist only once the tree is built, so the nodes are kept as handles until here and
    // read afterwards.
    set.WriteTree(tree);
    SieveTown town;
    town.high = high.Position();
    town.abbey = abbey.Position();
    town.bridge = bridge.Position();
    town.hill = hill.Position();
    town.bank = bank.Position();
    town.nameless = nameless.Position();
    town.king = king.Position();
    town.post = post.Position();
    town.kingOne = kingOne.Position();

    // The main index: tables in key order, bitmaps over them, three keys.
    SieveIndexWriter index;
    // Bitmaps name streets by entry number, counted from 0 in the order added: ABBEY RD 0, BANK ST
    // 1, BRIDGE ST 2, the nameless street 3. HIGH therefore lists {0, 2} and HILL {1, 3}; a new
    // street in between shifts these numbers.
    index.AddEntry(kSieveStreet, {"ABBEY RD", Pos32(town.abbey)});
    index.AddEntry(kSieveStreet, {"BANK ST", Pos32(town.bank)});
    index.AddEntry(kSieveStreet, {"BRIDGE ST", Pos32(town.bridge)});
    index.AddEntry(kSieveStreet, {std::nullopt, Pos32(town.nameless)});
    // Organisations have a table of their own, so POST OFFICE is entry 0 there and KING's bitmap
    // lists {0}.
    index.AddEntry(kSieveOrg, {"POST OFFICE", Pos32(town.post)});
    const uint32_t highStreets = index.AddBitmap(kSieveStreet, {{0, 2}, 1, {}, std::nullopt, std::nullopt});
    const uint32_t hillStreets = index.AddBitmap(kSieveStreet, {{1, 3}, 2, {1}, std::nullopt, std::nullopt});
    const uint32_t kingOrgs = index.AddBitmap(kSieveOrg, {{0}, 1, {}, std::nullopt, std::nullopt});
    // A key's links are its street bitmap, its organisation bitmap, a third bitmap unused here,
    // and its objects. KING has two objects, the place and premise 1, the latter with the direct
    // mark. The last argument, 3, is the node capacity of the key tree.
    index.AddKeys({{"HIGH", {{highStreets, kSieveNone, kSieveNone, {{Pos32(town.high)}}}}},
                   {"HILL", {{hillStreets, kSieveNone, kSieveNone, {{Pos32(town.hill), 2, 0x30, 0x10}}}}},
                   {"KING",
                    {{kSieveNone, kingOrgs, kSieveNone,
                      {{Pos32(town.king)}, {Pos32(town.kingOne) | kSieveDirectMark}}}}}},
                  3);

    SieveIndexWriter extraIndex;
    if (options.additionalSets) {
        // Set extra's own objects as its index numbers them (as the first
        // set opened), and as the store numbers them behind set pad.
        pad.Build();
        extra.Build();
        // The stored position assumes that extra is the first set opened; the other adds what pad
        // takes up before it. With a tree of 1000, a local offset of 20 and a pad of 50,
        // mewsStored is 1020 and mews is 1070. The index gets the stored one.
        town.mewsStored = set.TreeSize() + mews.Local();
        town.kingArmsStored = set.TreeSize() + kingArms.Local();
        town.mews = town.mewsStored + pad.DataLength();
        town.kingArms = town.kingArmsStored + pad.DataLength();
        extraIndex.AddEntry(kSieveStreet, {"MEWS LN", Pos32(town.mewsStored)});
        extraIndex.AddEntry(kSieveOrg, {"KING ARMS", Pos32(town.kingArmsStored)});
        const uint32_t mewsStreets = extraIndex.AddBitmap(kSieveStreet, {{0}, 1, {}, std::nullopt, std::nullopt});
        const uint32_t armsOrgs = extraIndex.AddBitmap(kSieveOrg, {{0}, 1, {}, std::nullopt, std::nullopt});
        extraIndex.AddKeys({{"HIGH", {{mewsStreets, kSieveNone, kSieveNone, {{Pos32(town.high)}}}}},
                            {kSieveTownStructureKey, {{kSieveNone, armsOrgs, kSieveNone, {{Pos32(town.king)}}}}}},
                           3);
    }

    // The main layout is needed for the extension index: write the main
    // dictionary first (pad and extra take no words from it).
    set.WriteDictionary(dict, &index);
    // The references come from the layout that WriteDictionary has just made; at() throws if a key
    // is not in it.
    town.highRef = index.LastLayout().linkRefs.at("HIGH");
    town.hillRef = index.LastLayout().linkRefs.at("HILL");
    town.kingRef = index.LastLayout().linkRefs.at("KING");

    if (options.additionalSets) {
        // The extension's target is known once the additional key tree is
        // laid out: lay it out once, then again with the extension (the
        // key tree and link info come before the scheme area).
        extraIndex.AppendTo(extra.Dictionary());
        const uint32_t structureRef = extraIndex.LastLayout().linkRefs.at(kSieveTownStructureKey);
        SieveExtensionSpec extension;
        extension.mainScheme = SieveTownScheme();
        extension.additionalScheme = SieveTownScheme();
        // Pairs the main KING with the structure key, so that KING ARMS is found under KING
        // although extra's index has no key of that name.
        extension.nodes = {SieveExtPairsFor({{town.kingRef, structureRef}})};
        extraIndex.SetExtension(extension);
        set.WriteAdditional("pad", pad, nullptr);
        set.WriteAdditional("extra", extra, &extraIndex, options.extraOwnDictionaryFile);
        // The extension was built with the reference of the first layout. Had the second layout
        // moved the key, the file just written would point at the wrong links, so this stops the
        // caller from using it.
        if (extraIndex.LastLayout().linkRefs.at(kSieveTownStructureKey) != structureRef) {
            throw std::logic_error("SieveTown: extension target moved");
        }
        // The order matters: mews and kingArms hold only when pad is opened before extra.
        town.adsNames = "pad,extra";
    }
    return town;
}

namespace {

const char *const kGridStreetWords[] = {"HIGH",   "CHURCH", "MILL",   "STATION", "PARK", "VICTORIA",
                                        "GREEN",  "MANOR",  "KINGS",  "QUEENS",  "NEW",  "SCHOOL",
                                        "GEORGE", "YORK",   "ALBERT", "WEST"};
const char *const kGridStreetKinds[] = {"ST", "RD", "LN", "AVE"};
constexpr uint32_t kGridWords = sizeof kGridStreetWords / sizeof kGridStreetWords[0];
constexpr uint32_t kGridKinds = sizeof kGridStreetKinds / sizeof kGridStreetKinds[0];

// A street between its making and its index entry: order is the sort key made from key, place
// leads back to the owner's bitmap once sorting has mixed the places, and node gives the position
// after the tree is written.
struct GridStreet {
    std::string key;
    std::string order;
    uint32_t place = 0;
    TreeWriter::Node node;
};

}  // namespace

SieveGrid WriteSieveGrid(SieveDataSet &set, const SieveGridOptions &options, const std::string &namePrefix) {
    // The limit keeps the street words of one place distinct. The step of 5 shares no factor with
    // the 16 words, so up to 16 steps never meet the same word twice.
    if (options.streetsPerPlace > kGridWords) throw std::invalid_argument("SieveGrid: too many streets per place");
    // Names are drawn first, then one number per place. The standard fixes the output of mt19937,
    // and plain remainders are used instead of library distributions, so a seed gives the same set
    // everywhere.
    std::mt19937 random(options.seed);
    SieveGrid grid;
    std::set<std::string> used;
    while (grid.placeNames.size() < options.places) {
        // Four to nine letters, with the prefix put in front afterwards. A name already used is
        // dropped and another drawn, so the loop runs until enough distinct names exist.
        std::string name(4 + random() % 6, 'A');
        for (char &c : name) c = static_cast<char>('A' + random() % 26);
        name.insert(0, namePrefix);
        if (used.insert(name).second) grid.placeNames.push_back(name);
    }

    DictionaryWriter dict;
    TreeWriter tree(dict);
    std::vector<TreeWriter::Node> places;
    std::vector<GridStreet> streets;
    places.reserve(options.places);
    streets.reserve(static_cast<size_t>(options.places) * options.streetsPerPlace);
    for (uint32_t p = 0; p < options.places; ++p) {
        places.push_back(tree.Root().Child(KT_OBJ_PLACE).Tag(0, {grid.placeNames[p]}));
        const uint32_t first = random() % kGridWords;
        for (uint32_t s = 0; s < options.streetsPerPlace; ++s) {
            // For place 1 with first 14, the indexes 14, 19 and 24 wrap to 14, 3 and 8, and the
            // kinds start at 1: ALBERT RD, STATION LN, KINGS AVE.
            const char *word = kGridStreetWords[(first + s * 5) % kGridWords];
            const char *kind = kGridStreetKinds[(p + s) % kGridKinds];
            GridStreet street{std::string(word) + " " + kind, "", p, places.back().Child(KT_OBJ_STREET).Tag(0, {word, kind})};
            street.order = SieveOrderKey(street.key);
            streets.push_back(std::move(street));
        }
    }
    set.WriteTree(tree);
    for (const TreeWriter::Node &place : places) grid.placePositions.push_back(place.Position());

    // The street table in key order; each place's bitmap lists its entries.
    std::stable_sort(streets.begin(), streets.end(),
                     [](const GridStreet &a, const GridStreet &b) { return a.order < b.order; });
    SieveIndexWriter index;
    std::vector<std::vector<uint32_t>> entriesOf(options.places);
    // Places share street names, and each such street still gets an entry of its own. The stable
    // sort leaves equal keys in the order made, so entry numbers repeat from run to run.
    for (const GridStreet &street : streets) {
        entriesOf[street.place].push_back(index.AddEntry(kSieveStreet, {street.key, Pos32(street.node.Position())}));
    }
    grid.streetCount = static_cast<uint32_t>(streets.size());
    std::vector<SieveKeySpec> keys;
    keys.reserve(options.places);
    for (uint32_t p = 0; p < options.places; ++p) {
        // Puts the place's entry numbers in ascending order for its bitmap.
        std::sort(entriesOf[p].begin(), entriesOf[p].end());
        const uint32_t bitmap =
            index.AddBitmap(kSieveStreet, {entriesOf[p], 1, {}, std::nullopt, std::nullopt});
        keys.push_back({grid.placeNames[p], {{bitmap, kSieveNone, kSieveNone, {{Pos32(grid.placePositions[p])}}}}});
    }
    // The keys are in the order the places were made, not sorted by name.
    index.AddKeys(std::move(keys), options.capacity);
    set.WriteDictionary(dict, &index);
    return grid;
}

}  // namespace kt::test
