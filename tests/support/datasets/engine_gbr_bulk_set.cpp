/*
 * Makes or takes over a list of places and streets and writes them as a tree of place, street,
 * premise and postcode with matching indexes. MakeEngineGbrBulkNames draws the names from a seed,
 * EngineGbrBulkNamesOf takes the caller's, and both check the counts before they return. Postcodes
 * are not stored: they are computed from street and premise number, so tree and indexes agree
 * because both ask the same functions. WriteGbrBulk does the writing for both public writers, and
 * its arrays are tied together by street number, which must stay the same throughout.
 */
#include "support/datasets/engine_gbr_bulk_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "kt_lld.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/gbr_set_order.h"

namespace kt::test {

namespace {

// No syllable is longer than four letters: a street word that is not found
// is stepped with again by its first five letters, and a syllable of five
// would make those letters common to a fortieth of a place's streets
// (hundreds in a place of ten thousand), more than a real town's streets
// share and more than a step shows.
const char *const kGbrBulkSyllables[] = {
    "AL",  "BER", "BRAM", "CAR",  "DEN", "FAR", "GAR", "HAL", "KEN", "LAN",
    "MER", "NOR", "PEN",  "RAD",  "SAL", "TOR", "WIN", "ASH", "BECK", "CLIF",
    "DUN", "ELM", "FEN",  "GLEN", "HOL", "LOX", "MAR", "OAK", "RID",  "STAN",
    "THOR", "WEL", "BUR", "COL",  "DAL", "HAR", "LEY", "MOR", "RAV",  "WOOD"};
constexpr uint32_t kGbrBulkSyllableCount = sizeof kGbrBulkSyllables / sizeof kGbrBulkSyllables[0];

const char *const kGbrBulkTypes[] = {"STREET", "ROAD", "LANE", "AVENUE"};
constexpr uint32_t kGbrBulkTypeCount = sizeof kGbrBulkTypes / sizeof kGbrBulkTypes[0];

// Two-syllable place names with a town ending; never a street word (those
// have three syllables and no such ending).
const char *const kGbrBulkPlaces[] = {"KELMSTON", "BRADWICK", "HARROWFIELD", "MELCHESTER", "TANBRIDGE",
                                      "ASHBOROUGH", "CORLEIGH", "DUNHAMPTON"};
constexpr uint32_t kGbrBulkPlaceCount = sizeof kGbrBulkPlaces / sizeof kGbrBulkPlaces[0];

// Postcodes an outward code can number in its inward codes (digit, two letters).
constexpr uint32_t kGbrBulkInwardCodes = 10 * 26 * 26;
// Outward codes of the form letter, letter, digit, letter.
constexpr uint32_t kGbrBulkOutwardCodes = 26 * 26 * 10 * 26;
// One-letter-area outward codes: letter and district 1 to 99, then letter,
// digit, letter.
constexpr uint32_t kGbrBulkDistrictCodes = 26 * 99;
// Comes to 2574 + 6760 = 9334 codes, the limit GbrBulkCheckCounts sets for the groups that get a
// one-letter area.
constexpr uint32_t kGbrBulkOneLetterCodes = kGbrBulkDistrictCodes + 26 * 10 * 26;

// Narrows a position for the key index and street table. The ranges of the GbrIndexEntry list are
// passed on without it.
uint32_t GbrBulkPos32(uint64_t position) { return GbrIndexPosition(position, "EngineGbrBulk"); }

// Rounds up, so a last, partly filled postcode counts too: 25 premises at 10 per postcode give (25
// + 9) / 10 = 3.
uint32_t GbrBulkPostcodesPerStreet(const EngineGbrBulkOptions &options) {
    return (options.premisesPerStreet + options.premisesPerPostcode - 1) / options.premisesPerPostcode;
}

}  // namespace

// Streets are grouped by streetsPerOutward, and a group shares one code. With oneLetterAreas the
// odd groups take codes of two or three characters and the even ones keep four, so the two kinds
// cannot collide.
std::string EngineGbrBulkNames::Outward(uint32_t street) const {
    const uint32_t g = street / options.streetsPerOutward;
    if (options.oneLetterAreas && g % 2 == 1) {
        const uint32_t h = g / 2;
        std::string code(1, static_cast<char>('A' + h % 26));
        // The letter changes fastest, then the district: h = 27 gives B2, and the last one, h =
        // 2573, gives Z99.
        if (h < kGbrBulkDistrictCodes) {
            code += std::to_string(1 + h / 26);
            return code;
        }
        // Counting restarts for the digit and last letter. The first letter still comes from h,
        // which works because the district codes are a multiple of 26. The first code here is A0A,
        // and its closing letter keeps it apart from the districts.
        const uint32_t k = h - kGbrBulkDistrictCodes;
        code += static_cast<char>('0' + (k / 26) % 10);
        code += static_cast<char>('A' + (k / 260) % 26);
        return code;
    }
    // The group number is written in mixed radix with the last letter changing fastest: g = 28
    // gives 28 % 26 = 2, so C, and 28 / 26 = 1, so AA1C.
    std::string code(4, 'A');
    code[0] = static_cast<char>('A' + (g / (26 * 10 * 26)) % 26);
    code[1] = static_cast<char>('A' + (g / (10 * 26)) % 26);
    code[2] = static_cast<char>('0' + (g / 26) % 10);
    code[3] = static_cast<char>('A' + g % 26);
    return code;
}

// Premises count from 1. Postcodes are numbered on from street to street and wrap at 6760; an
// outward code spans at most that many consecutive numbers, so they stay distinct within it. With
// 25 premises per street and 10 per postcode, premise 12 of street 7 has n = 7 * 3 + 1 = 22,
// inward code 2CA. The count checks also keep the product below 32 bits.
std::string EngineGbrBulkNames::Postcode(uint32_t street, uint32_t premise) const {
    const uint32_t n =
        (street * GbrBulkPostcodesPerStreet(options) + (premise - 1) / options.premisesPerPostcode) % kGbrBulkInwardCodes;
    std::string inward(3, '0');
    inward[0] = static_cast<char>('0' + n % 10);
    inward[1] = static_cast<char>('A' + (n / 10) % 26);
    inward[2] = static_cast<char>('A' + (n / 260) % 26);
    return Outward(street) + " " + inward;
}

namespace {

// The counts the postcodes are numbered by fit their codes.
void GbrBulkCheckCounts(const EngineGbrBulkOptions &options) {
    // Must come first, since the checks after it divide by these counts.
    if (options.premisesPerStreet == 0 || options.premisesPerPostcode == 0 || options.streetsPerOutward == 0)
        throw std::invalid_argument("EngineGbrBulk: zero count");
    if (static_cast<uint64_t>(options.streetsPerOutward) * GbrBulkPostcodesPerStreet(options) > kGbrBulkInwardCodes)
        throw std::invalid_argument("EngineGbrBulk: too many postcodes per outward code");
    // The quotient is at least the number of the last group, so no group runs past the codes. It
    // is halved for one-letter areas because only odd groups use them.
    if (options.streets / options.streetsPerOutward >= kGbrBulkOutwardCodes ||
        (options.oneLetterAreas && options.streets / options.streetsPerOutward / 2 >= kGbrBulkOneLetterCodes))
        throw std::invalid_argument("EngineGbrBulk: too many outward codes");
}

}  // namespace

EngineGbrBulkNames MakeEngineGbrBulkNames(const EngineGbrBulkOptions &options) {
    if (options.places == 0 || options.places > kGbrBulkPlaceCount)
        throw std::invalid_argument("EngineGbrBulk: places out of range");
    GbrBulkCheckCounts(options);

    EngineGbrBulkNames names;
    names.options = options;
    names.places.assign(kGbrBulkPlaces, kGbrBulkPlaces + options.places);

    // Every three-syllable word once, shuffled with the seed; a word that
    // two syllable choices spell alike is taken once.
    std::vector<uint32_t> combos(kGbrBulkSyllableCount * kGbrBulkSyllableCount * kGbrBulkSyllableCount);
    // A combo packs three syllable choices into one number; forty syllables give 64,000 of them,
    // before words spelled alike are dropped.
    for (uint32_t i = 0; i < combos.size(); ++i) combos[i] = i;
    std::mt19937 random(options.seed);
    std::shuffle(combos.begin(), combos.end(), random);
    // Starting with the place names keeps a street word from equalling a place, which would give
    // two entries under one index key.
    std::set<std::string> used(names.places.begin(), names.places.end());
    names.streets.reserve(options.streets);
    for (uint32_t combo : combos) {
        if (names.streets.size() == options.streets) break;
        // Unpacks the combo in base 40, lowest digit first: 1642 gives 2, 1 and 1, so BRAMBERBER.
        std::string word = kGbrBulkSyllables[combo % kGbrBulkSyllableCount];
        word += kGbrBulkSyllables[(combo / kGbrBulkSyllableCount) % kGbrBulkSyllableCount];
        word += kGbrBulkSyllables[combo / (kGbrBulkSyllableCount * kGbrBulkSyllableCount)];
        if (!used.insert(word).second) continue;
        const uint32_t s = static_cast<uint32_t>(names.streets.size());
        EngineGbrBulkStreet street;
        // Dividing by places before choosing the type lets each place run through the types. With
        // eight places, streets 0 to 7 are STREET and 8 to 15 ROAD; taking s alone would tie a
        // place to one type. The name is built before word is moved from.
        street.name = word + " " + kGbrBulkTypes[(s / options.places) % kGbrBulkTypeCount];
        street.word = std::move(word);
        street.place = s % options.places;
        names.streets.push_back(std::move(street));
    }
    if (names.streets.size() != options.streets)
        throw std::invalid_argument("EngineGbrBulk: not enough distinct street words");
    return names;
}

EngineGbrBulkNames EngineGbrBulkNamesOf(EngineGbrBulkOptions options, const std::vector<std::string> &places,
                                        const std::vector<std::pair<std::string, uint32_t>> &streets) {
    if (places.empty()) throw std::invalid_argument("EngineGbrBulk: no place");
    // The list sizes replace whatever counts the caller set, and must do so before the check,
    // which reads options.streets.
    options.places = static_cast<uint32_t>(places.size());
    options.streets = static_cast<uint32_t>(streets.size());
    GbrBulkCheckCounts(options);
    EngineGbrBulkNames names;
    names.options = options;
    names.places = places;
    const std::set<std::string> placeNames(places.begin(), places.end());
    std::set<std::string> words;
    for (const auto &[name, place] : streets) {
        if (place >= places.size()) throw std::invalid_argument("EngineGbrBulk: place out of range: " + name);
        EngineGbrBulkStreet street;
        // The word runs to the first blank, or is the whole name when there is none. An empty name
        // or a leading blank gives an empty word, which is rejected below.
        street.word = name.substr(0, name.find(' '));
        street.name = name;
        street.place = place;
        // Words become index keys with one street each, so MILL LANE and MILL ROAD cannot both be
        // given.
        if (street.word.empty() || !words.insert(street.word).second || placeNames.count(street.word) != 0 ||
            placeNames.count(name) != 0)
            throw std::invalid_argument("EngineGbrBulk: street word given twice: " + name);
        names.streets.push_back(std::move(street));
    }
    return names;
}

namespace {

// Writes the set; when index is not null, fills it with the dictionary
// index entries of the set's streets, places and postcodes.
void WriteGbrBulk(SieveDataSet &set, const EngineGbrBulkNames &names, std::vector<GbrIndexEntry> *words) {
    const EngineGbrBulkOptions &options = names.options;
    DictionaryWriter dict;
    TreeWriter tree(dict);
    std::vector<TreeWriter::Node> places;
    for (const std::string &place : names.places) places.push_back(tree.Root().Child(KT_OBJ_PLACE).Tag(0, {place}));
    std::vector<std::string> numbers;
    for (uint32_t p = 1; p <= options.premisesPerStreet; ++p) numbers.push_back(std::to_string(p));

    std::vector<TreeWriter::Node> streets;
    std::vector<TreeWriter::Node> postcodes;  // street by street, premise by premise
    streets.reserve(names.streets.size());
    postcodes.reserve(names.streets.size() * options.premisesPerStreet);
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const EngineGbrBulkStreet &street = names.streets[s];
        streets.push_back(places[street.place].Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText(street.name)}));
        for (uint32_t p = 1; p <= options.premisesPerStreet; ++p) {
            const std::string postcode = names.Postcode(s, p);
            // Each premise gets its own postcode object, even where neighbours share the text.
            // Premise p of street s lands at s * premisesPerStreet + p - 1, which the index steps
            // below rely on.
            postcodes.push_back(
                streets.back().Child(KT_OBJ_PREMISE).Tag(0, {numbers[p - 1]}).Child(KT_OBJ_POSTCODE).Tag(0, {postcode}));
        }
    }
    set.WriteTree(tree);

    SieveIndexWriter index;
    // The street table in key order; each place's bitmap lists its entries.
    const std::vector<uint32_t> order = GbrStreetTableOrder(names.streets);
    std::vector<std::vector<uint32_t>> entriesOf(names.places.size());
    std::vector<uint32_t> entryOf(names.streets.size());
    for (uint32_t s : order) {
        // Entries are added in table order, not street order, so entryOf maps a street number back
        // to its entry.
        entryOf[s] = index.AddEntry(kSieveStreet, {names.streets[s].name, GbrBulkPos32(streets[s].Position())});
        entriesOf[names.streets[s].place].push_back(entryOf[s]);
    }

    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    std::vector<SieveKeySpec> keys;
    keys.reserve(names.places.size() + names.streets.size() * 2 / options.streetsPerOutward + names.streets.size());
    for (uint32_t p = 0; p < names.places.size(); ++p) {
        const uint32_t bitmap = index.AddBitmap(kSieveStreet, {entriesOf[p], 1, {}, std::nullopt, std::nullopt});
        keys.push_back({names.places[p], {{bitmap, kSieveNone, kSieveNone, {{GbrBulkPos32(places[p].Position())}}}}});
    }
    for (uint32_t s = 0; s < names.streets.size(); ++s)
        keys.push_back({names.streets[s].word, {link({{GbrBulkPos32(streets[s].Position())}})}});
    // These blocks are the groups Outward forms, so the code of the first street holds for the
    // whole block. The last block may be shorter.
    for (uint32_t first = 0; first < names.streets.size(); first += options.streetsPerOutward) {
        std::vector<SieveObjectRefSpec> refs;
        const uint32_t end = std::min<uint32_t>(first + options.streetsPerOutward, names.streets.size());
        // Widened before multiplying, as the count of premises can outgrow 32 bits.
        for (size_t n = size_t{first} * options.premisesPerStreet; n < size_t{end} * options.premisesPerStreet; ++n)
            refs.push_back({GbrBulkPos32(postcodes[n].Position())});
        // The outward code's streets, so that a step into it lists them.
        std::vector<uint32_t> entries(entryOf.begin() + first, entryOf.begin() + end);
        // A block is consecutive by street number, but its entries follow the table's key order
        // and need sorting for the bitmap.
        std::sort(entries.begin(), entries.end());
        const uint32_t bitmap = index.AddBitmap(kSieveStreet, {std::move(entries), 1, {}, std::nullopt, std::nullopt});
        keys.push_back({names.Outward(first), {{bitmap, kSieveNone, kSieveNone, std::move(refs)}}});
    }
    index.AddKeys(std::move(keys), 64);
    set.WriteDictionary(dict, &index);
    if (words == nullptr) return;

    // A street's subtree ends after its last postcode; a place's after its
    // last street's.
    auto end = [](const TreeWriter::Node &last) { return last.Position() + last.Size(); };
    std::vector<uint64_t> placeEnds(places.size(), 0);
    std::map<std::string, GbrIndexEntry> postcodeEntries;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const TreeWriter::Node &lastPostcode = postcodes[(size_t{s} + 1) * options.premisesPerStreet - 1];
        const uint64_t streetEnd = end(lastPostcode);
        words->push_back({names.streets[s].name, KT_OBJ_STREET, 0, {{streets[s].Position(), streetEnd}}});
        uint64_t &placeEnd = placeEnds[names.streets[s].place];
        // Streets of several places can alternate in this loop, so each place keeps its own
        // greatest end so far.
        if (streetEnd > placeEnd) placeEnd = streetEnd;
        for (uint32_t p = 1; p <= options.premisesPerStreet; ++p) {
            const TreeWriter::Node &postcode = postcodes[size_t{s} * options.premisesPerStreet + p - 1];
            // Premises sharing a postcode gather in one entry, one range per object: at 10
            // premises per postcode, a full postcode ends up with ten ranges. The text is filled
            // in from the map key afterwards.
            GbrIndexEntry &entry = postcodeEntries[names.Postcode(s, p)];
            entry.object = KT_OBJ_POSTCODE;
            entry.ranges.emplace_back(postcode.Position(), end(postcode));
        }
    }
    for (uint32_t p = 0; p < places.size(); ++p) {
        words->push_back({names.places[p], KT_OBJ_PLACE, 0, {{places[p].Position(), placeEnds[p]}}});
    }
    for (auto &[text, entry] : postcodeEntries) {
        entry.text = text;
        words->push_back(std::move(entry));
    }
}

}  // namespace

// With words null just the set is written; otherwise entries are appended to what the vector
// already holds.
void WriteEngineGbrBulkSet(SieveDataSet &set, const EngineGbrBulkNames &names, std::vector<GbrIndexEntry> *words) {
    WriteGbrBulk(set, names, words);
}

void WriteEngineGbrBulkInstallation(const std::string &dir, const EngineGbrBulkNames &names) {
    GbrInstallation install;
    install.dir = dir;
    SieveDataSet set(dir, install.base);
    // Fills install.index, so it has to run before WriteGbrInstallation is given install. Both use
    // the same directory and base name.
    WriteGbrBulk(set, names, &install.index);
    WriteGbrInstallation(install);
}

}  // namespace kt::test
