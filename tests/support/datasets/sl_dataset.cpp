// The single-line search data set of sl_dataset.h: the tree, the main
// dictionary and the dictionary index, written with the fixture writers.
#include "support/datasets/sl_dataset.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "kt_lld.h"
#include "support/writers/ads_writer.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/mvs_index_writer.h"
#include "support/writers/mvs_tree_index.h"
#include "support/writers/tree_writer.h"

namespace kt::test {
namespace {

// Objects in the order the tree writer lays them out (children right after
// their parent), with their depth: the end of an object's subtree is the
// position of the next object at its depth or above.
class SlTreeOrder {
public:
    explicit SlTreeOrder(TreeWriter &tree) : tree_(tree) {}

    TreeWriter::Node Root() { return tree_.Root(); }
    // A child of parent (the object at index parentIndex, -1 for the root).
    std::pair<TreeWriter::Node, int> Add(const TreeWriter::Node &parent, int parentIndex, uint32_t code) {
        // Call this in depth-first order, an object's descendants before its next sibling: the
        // index is just the number of earlier calls, and EndOf takes the order of calls for the
        // order in the tree. The root is not recorded and its children have depth 1, so LONDON is
        // at 1, HIGH STREET at 2 and premise 10 at 3.
        const TreeWriter::Node node = parent.Child(code);
        const int depth = parentIndex < 0 ? 1 : depths_[static_cast<size_t>(parentIndex)] + 1;
        nodes_.push_back(node);
        depths_.push_back(depth);
        return {node, static_cast<int>(nodes_.size() - 1)};
    }
    // After Build: the end of the subtree of the object at index.
    uint64_t EndOf(int index, uint64_t treeSize) const {
        // HIGH STREET in LONDON (index 1, depth 2) passes its premises, GARDEN FLAT at depth 4 and
        // the range at depth 3, and ends where STATION ROAD (depth 2) begins. When no later object
        // is as high up, the subtree runs to the end of the tree.
        const int depth = depths_[static_cast<size_t>(index)];
        for (size_t j = static_cast<size_t>(index) + 1; j < nodes_.size(); ++j) {
            if (depths_[j] <= depth) return nodes_[j].Position();
        }
        return treeSize;
    }
    // The reference is good until the next Add, which may move the vector's elements.
    const TreeWriter::Node &NodeAt(int index) const { return nodes_[static_cast<size_t>(index)]; }

private:
    TreeWriter &tree_;
    std::vector<TreeWriter::Node> nodes_;
    std::vector<int> depths_;
};

// One dictionary entry: its words and the objects (by order index) it
// points at, each with the object code and level of its group.
struct SlEntry {
    // One code and one level serve the whole entry, because its record holds a single group; its
    // targets must agree in both.
    uint8_t object = 0;
    uint8_t level = 0;
    std::vector<int> targets;
};

void SlAppend(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

uint32_t SlPosition(uint64_t position) {
    // Tree positions are 64 bits wide; one that is too large stops the writing here instead of
    // being cut to a wrong number.
    if (position > 0x7fffffffu) throw std::runtime_error("SlDataSet: position past 31 bits");
    return static_cast<uint32_t>(position);
}

// The data record of an entry: its objects' subtrees (mvs_tree_index.h).
std::vector<uint8_t> SlDataRecord(const SlEntry &entry, const SlTreeOrder &order, uint64_t treeSize) {
    // Each target gives one range, from its start to the end of its subtree, so HIGH STREET, found
    // in both towns, gets two. This needs the built tree, as positions do not exist before.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (int target : entry.targets) {
        ranges.emplace_back(order.NodeAt(target).Position(), order.EndOf(target, treeSize));
    }
    return MvsTreeRecord(entry.object, entry.level, std::move(ranges));
}

void SlWriteFile(const std::string &path, const std::vector<uint8_t> &bytes, const std::string &block) {
    const std::string_view payload(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (WriteTailBlockFile(path, payload, block) != KT_OK) throw std::runtime_error("SlDataSet: cannot write " + path);
}

std::vector<std::string> SlMadeUpWords(std::mt19937 &random, uint32_t count, uint32_t minLength, uint32_t maxLength,
                                       std::set<std::string> &used) {
    std::vector<std::string> words;
    // A word already in used is dropped and drawn again, so the result has exactly count new
    // words; the loop needs that many to be still free. Plain remainders of mt19937 give the same
    // words for a seed with any standard library, which the standard distributions do not promise.
    // Lengths 5 to 9 come from 5 + random() % 5.
    while (words.size() < count) {
        std::string word(minLength + random() % (maxLength - minLength + 1), 'A');
        for (char &c : word) c = static_cast<char>('A' + random() % 26);
        if (used.insert(word).second) words.push_back(word);
    }
    return words;
}

constexpr uint32_t kSlStreetsPerTown = 100;
// Two letters, a digit, any blanks, a digit, two letters: "AB1 2CD".
const char *const kSlPostcodeTemplate = "AAN?NAA";
// WriteSlDataSet picks from these with random() % 4, so that 4 has to follow the size of the
// array.
const char *const kSlStreetKinds[] = {"ST", "RD", "LN", "AVE"};

}  // namespace

std::string SlOneEdit(const std::string &text) {
    std::string edited = text;
    if (edited.size() < 2) return edited;
    // The lowest index reached is 1, which is why texts of fewer than two characters come back
    // unchanged. HIGH STREET has 11 characters, so index 1 + 10 / 2 = 6 changes and gives HIGH
    // SUREET.
    char &c = edited[1 + (edited.size() - 1) / 2];
    // Blanks, digits and small letters become A: AB1 2CD turns into AB1 ACD.
    c = c == 'Z' ? 'A' : (c >= 'A' && c < 'Z' ? static_cast<char>(c + 1) : 'A');
    return edited;
}

SlDataSet WriteSlDataSet(const std::string &directory, const SlDataSetOptions &options) {
    // An empty directory stays empty, so the files go to the current directory and not to the
    // root.
    const std::string dir = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    DictionaryWriter dict;
    TreeWriter tree(dict);
    SlTreeOrder order(tree);
    const TreeWriter::Node root = order.Root();

    // Entries by dictionary and text.
    std::map<std::string, SlEntry> streets, towns, premises, postcodes;
    auto point = [](std::map<std::string, SlEntry> &entries, const std::string &text, uint8_t object, uint8_t level,
                    int target) {
        // The first call for a text creates its entry and later ones add to it: HIGH STREET
        // collects the LONDON street, then the OXFORD one. Object and level are overwritten each
        // time, so calls for one text must pass the same two.
        SlEntry &entry = entries[text];
        entry.object = object;
        entry.level = level;
        entry.targets.push_back(target);
    };

    // The town.
    auto [london, londonAt] = order.Add(root, -1, KT_OBJ_PLACE);
    london.Tag(0, {"LONDON"});
    point(towns, "LONDON", KT_OBJ_PLACE, 0, londonAt);
    auto [high, highAt] = order.Add(london, londonAt, KT_OBJ_STREET);
    high.Tag(0, {"HIGH", "STREET"}, Join::Byte11);
    point(streets, "HIGH STREET", KT_OBJ_STREET, 0, highAt);
    // The short form lives in the index alone; the tree holds no such name.
    point(streets, "HIGH ST", KT_OBJ_STREET, 0, highAt);
    auto [high10, high10At] = order.Add(high, highAt, KT_OBJ_PREMISE);
    high10.Tag(0, {"10"});
    auto [high12, high12At] = order.Add(high, highAt, KT_OBJ_PREMISE);
    high12.Tag(0, {"12"});
    auto [high14, high14At] = order.Add(high, highAt, KT_OBJ_PREMISE);
    high14.Tag(0, {"14"});
    auto [garden, gardenAt] = order.Add(high14, high14At, KT_OBJ_PREMISE);
    // A name of two words is one dictionary word whose blank belongs to
    // it (byte 17); the bytes 5 and 11 would make the words alternatives.
    garden.Tag(0, {"GARDEN\x11" "FLAT"});
    // Level 1, as this premise lies inside another premise. The index text has a plain blank where
    // the tree's word has byte 17.
    point(premises, "GARDEN FLAT", KT_OBJ_PREMISE, 1, gardenAt);
    RangeContents odd;
    odd.memberCount = 5;
    RangeItemContents oddItem;
    oddItem.start = tree.Word("1");
    oddItem.stepCode = 0;  // a numeric item's own step: 2
    odd.items.push_back(oddItem);
    auto [range, rangeAt] = order.Add(high, highAt, KT_OBJ_RANGE);
    range.Range(odd);
    auto [station, stationAt] = order.Add(london, londonAt, KT_OBJ_STREET);
    station.Tag(0, {"STATION", "ROAD"}, Join::Byte11);
    point(streets, "STATION ROAD", KT_OBJ_STREET, 0, stationAt);
    auto [postcode, postcodeAt] = order.Add(station, stationAt, KT_OBJ_POSTCODE);
    postcode.Tag(0, {"AB1", "2CD"}, Join::Byte11);
    point(postcodes, "AB1 2CD", KT_OBJ_POSTCODE, 0, postcodeAt);
    auto [station2, station2At] = order.Add(postcode, postcodeAt, KT_OBJ_PREMISE);
    station2.Tag(0, {"2"});
    auto [station4, station4At] = order.Add(postcode, postcodeAt, KT_OBJ_PREMISE);
    station4.Tag(0, {"4"});
    auto [poBox, poBoxAt] = order.Add(london, londonAt, KT_OBJ_POBOX);
    poBox.PoBox(7, "BOX");
    auto [oxford, oxfordAt] = order.Add(root, -1, KT_OBJ_PLACE);
    oxford.Tag(0, {"OXFORD"});
    point(towns, "OXFORD", KT_OBJ_PLACE, 0, oxfordAt);
    auto [oxfordHigh, oxfordHighAt] = order.Add(oxford, oxfordAt, KT_OBJ_STREET);
    oxfordHigh.Tag(0, {"HIGH", "STREET"}, Join::Byte11);
    point(streets, "HIGH STREET", KT_OBJ_STREET, 0, oxfordHighAt);
    point(streets, "HIGH ST", KT_OBJ_STREET, 0, oxfordHighAt);
    auto [oxfordOne, oxfordOneAt] = order.Add(oxfordHigh, oxfordHighAt, KT_OBJ_PREMISE);
    oxfordOne.Tag(0, {"1"});
    (void)high10At, (void)high12At, (void)rangeAt, (void)station2At, (void)station4At, (void)poBoxAt,
        (void)oxfordOneAt;

    // The synthetic towns and streets.
    std::mt19937 random(options.seed);
    // Starting with the fixed names keeps a made-up town from becoming a second target of LONDON
    // or OXFORD.
    std::set<std::string> usedTowns = {"LONDON", "OXFORD"};
    struct Made {
        std::string name, town;
        int index;
    };
    std::vector<Made> made;
    // Rounds up: 250 streets give (250 + 99) / 100 = 3 towns, filled with 100, 100 and 50 by the
    // countdown in left; 0 streets give no town.
    const uint32_t townCount = (options.syntheticStreets + kSlStreetsPerTown - 1) / kSlStreetsPerTown;
    const std::vector<std::string> townNames = SlMadeUpWords(random, townCount, 5, 9, usedTowns);
    uint32_t left = options.syntheticStreets;
    for (const std::string &townName : townNames) {
        auto [town, townAt] = order.Add(root, -1, KT_OBJ_PLACE);
        town.Tag(0, {townName});
        point(towns, townName, KT_OBJ_PLACE, 0, townAt);
        // Started afresh for each town, so street words differ within a town but may recur in
        // another; if the kind matches too, point joins both streets in one entry.
        std::set<std::string> usedHere;
        const uint32_t here = left < kSlStreetsPerTown ? left : kSlStreetsPerTown;
        const std::vector<std::string> words = SlMadeUpWords(random, here, 4, 9, usedHere);
        for (uint32_t s = 0; s < here; ++s) {
            const char *kind = kSlStreetKinds[random() % 4];
            auto [street, streetAt] = order.Add(town, townAt, KT_OBJ_STREET);
            street.Tag(0, {words[s], kind}, Join::Byte11);
            const std::string name = words[s] + " " + kind;
            point(streets, name, KT_OBJ_STREET, 0, streetAt);
            order.Add(street, streetAt, KT_OBJ_PREMISE).first.Tag(0, {"1"});
            order.Add(street, streetAt, KT_OBJ_PREMISE).first.Tag(0, {"2"});
            // The order index is kept because no position is known until the tree is built; the
            // last loop of this function turns it into one.
            made.push_back({name, townName, streetAt});
        }
        left -= here;
    }

    // Set up before dict.Build because it works on the same dictionary writer. This happens
    // without subDatastore too; only the files of the extra set depend on that option.
    AdsWriter extra(dict);
    const AdsWriter::Node rose = extra.Below(range).Child(KT_OBJ_PREMISE).Level(0).Tag(0, {"ROSE", "COTTAGE"}, Join::Byte11);

    // Positions and the tree size can be read from here on. The index records are made of them, so
    // they cannot be put together sooner.
    const std::vector<uint8_t> treeBytes = tree.Build();
    const uint64_t treeSize = tree.TreeSize();
    const std::vector<uint8_t> dictBytes = dict.Build();

    // The index: the postcode dictionary first (it takes only the terms
    // that fit its template), then the words of every other object.
    MvsIndexWriter index;
    const MvsMap map = MvsTreeIndexMap();
    auto addDictionary = [&](const std::vector<const std::map<std::string, SlEntry> *> &parts,
                             const std::vector<uint8_t> &objects, const std::vector<std::string> &templates) {
        MvsDictionarySpec dictionary;
        dictionary.objectCodes = objects;
        dictionary.templates = templates;
        dictionary.map = map;
        for (uint8_t object : objects) dictionary.olt.push_back({object, 255, 255});
        // Merges the parts into one run sorted by text. The pointers lead into the caller's maps,
        // which must stay unchanged until the words are added.
        std::map<std::string, const SlEntry *> words;
        for (const auto *part : parts) {
            for (const auto &[text, entry] : *part) {
                // A word refers to one record with one object code, so the same text in two parts
                // cannot be expressed. Made-up towns are a single word and streets have two, so
                // they do not collide.
                if (!words.emplace(text, &entry).second) throw std::logic_error("SlDataSet: a word of two objects");
            }
        }
        for (const auto &[text, entry] : words) {
            const int record = index.AddRecord(entry->object, SlDataRecord(*entry, order, treeSize));
            dictionary.trie.words.push_back(MvsWord{MvsTreeTrieText(text), record, {}});
        }
        index.AddDictionary(std::move(dictionary));
    };
    addDictionary({&postcodes}, {KT_OBJ_POSTCODE}, {kSlPostcodeTemplate});
    addDictionary({&streets, &towns, &premises}, {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_PLACE}, {});

    std::string block = "[" + options.dataId + "]\nDate=" + options.date + "\nCopyright=(c) Mapping One\n";
    const std::string plain = "[" + options.dataId + "]\nDate=" + options.date + "\n";
    if (options.subDatastore) block += "OtherADS=extra\n";
    SlWriteFile(dir + options.base + ".dts", treeBytes, block);
    SlWriteFile(dir + options.base + ".tpx", dictBytes, plain);
    if (index.Write(dir + options.base + ".mvx", options.date) != KT_OK) {
        throw std::runtime_error("SlDataSet: cannot write " + dir + options.base + ".mvx");
    }

    SlDataSet set;
    if (options.subDatastore) {
        extra.EmbedDictionary(true);
        SlWriteFile(dir + "extra.ads", extra.Build(), plain);
        // Positions in the additional set carry on after the main tree: with a tree size of 5000,
        // a local position of 40 becomes 5040.
        set.roseCottage = treeSize + rose.Local();
        // One group: number, span, object 0, level 0; the pointer's
        // position, number + 1, span, extra (the range it hangs below).
        std::vector<uint8_t> record = {1, 0xC0, 0x81};
        SlAppend(record, MvsPackedNumber(SlPosition(set.roseCottage)));
        // The member number is stored plus one. Number 2, counted from 0, is the third member, 1 +
        // 2 * 2 = 5, and is written as 3.
        SlAppend(record, MvsPackedNumber(2 + 1));
        SlAppend(record, MvsPackedNumber(SlPosition(rose.Size())));
        SlAppend(record, MvsPackedNumber(SlPosition(range.Position())));
        MvsIndexWriter extraIndex;
        MvsDictionarySpec dictionary;
        dictionary.objectCodes = {KT_OBJ_PREMISE};
        dictionary.map = map;
        dictionary.olt = {{KT_OBJ_PREMISE, 255, 255}};
        // The record number comes from the index that took the record, so this word needs
        // extraIndex and not index.
        dictionary.trie.words = {MvsWord{MvsTreeTrieText("ROSE COTTAGE"), extraIndex.AddRecord(KT_OBJ_PREMISE, record), {}}};
        extraIndex.AddDictionary(std::move(dictionary));
        if (extraIndex.Write(dir + "extra.mvx", options.date) != KT_OK) {
            throw std::runtime_error("SlDataSet: cannot write " + dir + "extra.mvx");
        }
    }
    set.london = london.Position();
    set.oxford = oxford.Position();
    set.highSt = high.Position();
    set.high10 = high10.Position();
    set.high12 = high12.Position();
    set.high14 = high14.Position();
    set.gardenFlat = garden.Position();
    set.highRange = range.Position();
    set.stationRoad = station.Position();
    set.postcode = postcode.Position();
    set.station2 = station2.Position();
    set.station4 = station4.Position();
    set.poBox = poBox.Position();
    set.oxfordHighSt = oxfordHigh.Position();
    set.oxfordOne = oxfordOne.Position();
    set.treeSize = treeSize;
    set.streets.reserve(made.size());
    for (const Made &m : made) set.streets.push_back({m.name, m.town, order.NodeAt(m.index).Position()});
    return set;
}

}  // namespace kt::test
