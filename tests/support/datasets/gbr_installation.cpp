// The GBR installation of gbr_installation.h: its country data, batch keys,
// dictionary index and configuration files.
#include "support/datasets/gbr_installation.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>

#include "kt_lld.h"
#include "support/writers/datafile_writer.h"
#include "support/datasets/installation_files.h"
#include "support/writers/mvs_index_writer.h"
#include "support/writers/mvs_tree_index.h"
#include "support/datasets/vrc_item_models.h"

namespace kt::test {

namespace {

// Every shape of a GBR postcode as the dictionary index's postcode
// templates spell them (A a letter, N a digit, ? any blanks): A9 9AA,
// A99 9AA, A9A 9AA, AA9 9AA, AA99 9AA, AA9A 9AA.
const char *const kGbrPostcodeTemplates[] = {"AN?NAA", "ANN?NAA", "ANA?NAA", "AAN?NAA", "AANN?NAA", "AANA?NAA"};

void GbrCheck(StatusCode status, const std::string &what) {
    if (status != KT_OK) throw std::runtime_error("GbrInstallation: " + what + " failed (status " + std::to_string(status) + ")");
}

// The index: the postcodes first (the dictionary takes only the terms that
// fit one of its templates), then the words of every other object.
// With placesOnly, the place index: the places alone. Entries of one text
// (a town and a street both named BROADWAY) make one word whose record
// holds a group per object and level, in the order given.
std::vector<uint8_t> GbrIndexBytes(const std::vector<GbrIndexEntry> &entries, bool placesOnly,
                                   const std::vector<std::string> &postcodeTemplates) {
    MvsIndexWriter index;
    const MvsMap map = MvsTreeIndexMap();
    std::map<std::string, std::vector<const GbrIndexEntry *>> postcodes, words;
    for (const GbrIndexEntry &entry : entries) {
        if (placesOnly && entry.object != KT_OBJ_PLACE) continue;
        (entry.object == KT_OBJ_POSTCODE ? postcodes : words)[entry.text].push_back(&entry);
    }
    auto add = [&](const std::map<std::string, std::vector<const GbrIndexEntry *>> &part, std::vector<uint8_t> objects,
                   std::vector<std::string> templates, bool partialWords) {
        MvsDictionarySpec dictionary;
        dictionary.objectCodes = std::move(objects);
        dictionary.templates = std::move(templates);
        dictionary.map = map;
        for (uint8_t object : dictionary.objectCodes) dictionary.olt.push_back({object, 255, 255});
        std::vector<std::pair<std::string, MvsTreeGroup>> grouped;
        for (const auto &[text, named] : part) {
            std::vector<MvsTreeGroup> groups;
            for (const GbrIndexEntry *entry : named) {
                grouped.push_back({text, {entry->object, entry->level, entry->ranges}});
                auto same = std::find_if(groups.begin(), groups.end(), [&](const MvsTreeGroup &group) {
                    return group.object == entry->object && group.level == entry->level;
                });
                if (same == groups.end()) {
                    groups.push_back(grouped.back().second);
                } else {
                    same->ranges.insert(same->ranges.end(), entry->ranges.begin(), entry->ranges.end());
                }
            }
            const int record = index.AddRecord(named.front()->object, MvsTreeRecord(std::move(groups)));
            dictionary.trie.words.push_back(MvsWord{MvsTreeTrieText(text), record, {}});
        }
        // The first words of every entry of several words, so that a street
        // typed without its type ("DOWNING") still finds it.
        if (partialWords) {
            for (auto &[trieText, groups] : MvsTreePartialWords(grouped)) {
                const uint8_t area = groups.front().object;
                const int record = index.AddRecord(area, MvsTreeRecord(std::move(groups)));
                dictionary.trie.words.push_back(MvsWord{trieText, record, {}});
            }
        }
        index.AddDictionary(std::move(dictionary));
    };
    if (placesOnly) {
        add(words, {KT_OBJ_PLACE}, {}, true);
        return index.Bytes();
    }
    add(postcodes, {KT_OBJ_POSTCODE}, postcodeTemplates, false);
    add(words, {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_PLACE}, {}, true);
    return index.Bytes();
}

// The street descriptors of the set, each with its abbreviation (known to
// pre-processing, to the search, where a descriptor alone is no street
// word to step with, and to matching as one equivalence).
const std::vector<StreetType> &GbrStreetTypes() {
    static const std::vector<StreetType> types = {
        {"STREET", "ST"}, {"ROAD", "RD"},     {"LANE", "LN"},     {"AVENUE", "AVE"},  {"CLOSE", "CL"},
        {"DRIVE", "DR"},  {"CRESCENT", "CRES"}, {"PLACE", "PL"},  {"SQUARE", "SQ"},   {"TERRACE", "TER"},
        {"GARDENS", "GDNS"}, {"GROVE", "GR"}, {"COURT", "CT"},    {"WAY", ""},        {"PARADE", "PDE"},
        {"HILL", ""},     {"PARK", ""},       {"WALK", ""}};
    return types;
}

}  // namespace

std::string GbrStreetTagText(const std::string &street) {
    const size_t blank = street.rfind(' ');
    if (blank == std::string::npos || blank == 0) return street;
    const std::string last = street.substr(blank + 1);
    for (const StreetType &type : GbrStreetTypes())
        if (last == type.type) return street.substr(0, blank) + '\x11' + last;
    return street;
}

std::string GbrCountryDataKeys() {
    // The stages: the drill-down index (postcode, then place and the street
    // words below it), then the fuzzy dictionary with an edit distance for
    // the words the drill-down could not find, one matching term being
    // enough. A street and town found exactly by the drill-down end the
    // search even when the input's postcode contradicts them (confidence
    // 5): a postcode with a typo that happens to be another street's must
    // not outweigh the street named exactly. A street with a typed word
    // left over before its name (S11I: NOTRH KINGSDALE AVENUE finding
    // KINGSDALE AVENUE) is not named exactly: the dictionary stage still
    // looks for the longer street that the misspelt word belongs to.
    const StageScript drillDown{.stoppingConfidence = "5", .stopAt = "S111E.L11E.!S11I"};
    const StageScript dictionary{.engines = "MVSi,mvsoneterm", .terms = "CS(T)", .editDistance = "DEF:2"};
    return std::string("Comment=Standard\nDefaultItemOrder=P11 S11 L21 L11 C11\nAddressLineCount=1\n") + VrcItemModelKeys("GBR") +
           // Street descriptors (each known to pre-processing, to the search,
           // where a descriptor alone is no street word to step with, and to
           // matching), each type and its abbreviation one word. A
           // descriptor is matched by a whole word of the input only (match
           // attribute 32768), never by the first letters of a longer one:
           // the GR of GREAT KINGS MEADOW is no GROVE.
           StreetTypeKeys(GbrStreetTypes(), "[32768],") +
           // A flat: FLAT, FLT or APARTMENT with a number is that number
           // ("#": the number keeps its own class, so it compares with the
           // data's sub-building number, P21) carrying the flat form as its
           // second class. Rule 1 (value 2 on P11: an input number carrying
           // a second class never counts where the data's number carries
           // none) keeps it from the building number: "FLAT 3" is not
           // premise 3.
           "+#,!1,FLAT #,FLT #,APARTMENT #\n" +
           "EquivalenceRuleCount=1\nEquivalenceRule1=OLT\n+P11,2\n" +
           // A building number's suffix letter (26A) is confirmed only by a
           // letter typed as a word of its own (26A, 26 A), never by the
           // first letter of a longer word: "2 ABRITTEN CLOSE" is a
           // misspelt street, not premise 2A.
           "ScoreStrictSingleEquivs=P11,2\n" +
           StageScriptKeys({drillDown, dictionary}) +
           // A street is matched when its name is (S111: the name, the
           // street's first sub-item; S112 its descriptor). Confidence: a
           // match whose street is not matched is no better than 5; so is a
           // guess: a street or town found only by correcting its spelling
           // (a letter before its first one left over included), a street
           // whose descriptor the input leaves out or contradicts, or a town
           // the input contradicts that no exact postcode confirms. The name
           // must be typed as the data spells it; the descriptor may be any
           // form the equivalences give it (ST for STREET). A building
           // number, building name or flat number the data holds but the
           // input did not give (completed from a flat or a building name,
           // the one premise of a street, the building of a flat) is a
           // guess too. (The flat's kind, FLAT or UNIT, is no test: a flat
           // typed as the data has it leaves its kind unmatched.)
           "Preferred=S111M\n"
           "FlagClose=(S111M.(!S111E+S112N+S11I))+(L11M.(!L11E+L11I))+(L11N.!C11E)+P11N+P12N+P21N\n"
           // A match whose street matched but whose premise the data lacks
           // is an acceptable street-level partial.
           "AveConfTryPartial=S111M.P11N\nPartStopAtStreet=S111M\n"
           // A street candidate that only its descriptor matched (BAKER
           // STREET against DOWNING STREET) is no street of the input,
           // unless the input's postcode is the street's.
           "StreetFail=S112M.!S111M.!C11M\n" +
           // What the engine holds in memory, shared by the sessions of a
           // process, for the cache level D that batch sessions use: the
           // whole tree, the whole dictionary file with the drill-down index
           // in it, and the whole fuzzy dictionary index, so that a search
           // reads no file once the set is open.
           "CacheOptions=D,3\n+dts A\n+tpx 2\n+mvx 1\n";
}

const InstallationLayout &GbrLayout() {
    static const InstallationLayout layout = {{"P11", "S11"}, {"L21"}, {"L11"}, {"C11"}};
    return layout;
}

std::string GbrBatchKeys(const InstallationLayout &layout) {
    // The tokeniser's postcode formats, one per shape of the outward code
    // (the longest first), the blank before the inward code optional, each
    // reformatted with one blank there.
    std::vector<PostcodeShape> shapes;
    for (const std::string outward : {"aana", "aann", "ana", "aan", "ann", "an"}) {
        std::string out;
        for (char c : outward) out += c == 'a' ? 'A' : 'N';
        shapes.push_back({outward + "?naa", out + "\\ NAA"});
    }
    // Cache level D: the CacheOptions block of the country data that holds
    // the data set in memory.
    return "CountryBase=GBR\nCountrySpot=no\nCacheLevel=D\n" + LayoutKeys(layout) +
           // A postcode may stand on any line, the first included (there only
           // when it is whole and well formed).
           "GBRPostcodeScanAllTokensExact=Yes\n" + PostcodeFormatKeys("GBR", shapes);
}

namespace {

InstallationFiles GbrFiles(const GbrInstallation &install) {
    InstallationFiles files;
    files.dir = install.dir;
    files.base = install.base;
    files.dataId = install.dataId;
    files.date = install.date;
    files.copyright = install.copyright;
    files.countryName = install.countryName;
    files.countryKeys = GbrCountryDataKeys() + install.extraCountryKeys;
    files.tokeniserCountry = "GBR";
    files.batchKeys = GbrBatchKeys(install.layout.empty() ? GbrLayout() : install.layout);
    return files;
}

}  // namespace

void WriteTreeIndexFiles(const std::string &dir, const std::string &base, const std::string &dataId,
                         const std::string &date, const std::string &copyright,
                         const std::vector<GbrIndexEntry> &entries, const std::vector<std::string> &postcodeTemplates) {
    const std::string block = "[" + dataId + "]\nDate=" + date + "\nCopyright=" + copyright + "\n";
    for (const bool places : {false, true}) {
        const std::vector<uint8_t> index = GbrIndexBytes(entries, places, postcodeTemplates);
        const std::string name = base + (places ? ".mvb" : ".mvx");
        GbrCheck(WriteTailBlockFile(dir + "/" + name,
                                    std::string_view(reinterpret_cast<const char *>(index.data()), index.size()), block),
                 name);
    }
}

void WriteGbrDataSetFiles(const GbrInstallation &install) {
    WriteInstallationDataSetBlocks(GbrFiles(install));
    WriteTreeIndexFiles(install.dir, install.base, install.dataId, install.date, install.copyright, install.index,
                        std::vector<std::string>(std::begin(kGbrPostcodeTemplates), std::end(kGbrPostcodeTemplates)));
}

void WriteGbrInstallation(const GbrInstallation &install) {
    WriteGbrDataSetFiles(install);
    WriteInstallationConfiguration(GbrFiles(install));
}

}  // namespace kt::test
