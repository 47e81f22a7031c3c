// The GBR installation of gbr_installation.h: its country data, batch keys,
// dictionary index and configuration files.
#include "support/gbr_installation.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "kt_lld.h"
#include "support/country_file_writer.h"
#include "support/datafile_writer.h"
#include "support/mvs_index_writer.h"
#include "support/mvs_tree_index.h"
#include "support/vrc_item_models.h"

namespace kt::test {

namespace {

// Every shape of a GBR postcode as the dictionary index's postcode
// templates spell them (A a letter, N a digit, ? any blanks): A9 9AA,
// A99 9AA, A9A 9AA, AA9 9AA, AA99 9AA, AA9A 9AA.
const char *const kGbrPostcodeTemplates[] = {"AN?NAA", "ANN?NAA", "ANA?NAA", "AAN?NAA", "AANN?NAA", "AANA?NAA"};

void GbrWriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("GbrInstallation: cannot write " + path);
}

void GbrCheck(StatusCode status, const std::string &what) {
    if (status != KT_OK) throw std::runtime_error("GbrInstallation: " + what + " failed (status " + std::to_string(status) + ")");
}

// The index: the postcodes first (the dictionary takes only the terms that
// fit one of its templates), then the words of every other object.
// With placesOnly, the place index: the places alone.
std::vector<uint8_t> GbrIndexBytes(const std::vector<GbrIndexEntry> &entries, bool placesOnly) {
    MvsIndexWriter index;
    const MvsMap map = MvsTreeIndexMap();
    std::map<std::string, const GbrIndexEntry *> postcodes, words;
    for (const GbrIndexEntry &entry : entries) {
        if (placesOnly && entry.object != KT_OBJ_PLACE) continue;
        auto &into = entry.object == KT_OBJ_POSTCODE ? postcodes : words;
        if (!into.emplace(entry.text, &entry).second)
            throw std::invalid_argument("GbrInstallation: index word given twice: " + entry.text);
    }
    auto add = [&](const std::map<std::string, const GbrIndexEntry *> &part, std::vector<uint8_t> objects,
                   std::vector<std::string> templates) {
        MvsDictionarySpec dictionary;
        dictionary.objectCodes = std::move(objects);
        dictionary.templates = std::move(templates);
        dictionary.map = map;
        for (uint8_t object : dictionary.objectCodes) dictionary.olt.push_back({object, 255, 255});
        for (const auto &[text, entry] : part) {
            const int record = index.AddRecord(entry->object, MvsTreeRecord(entry->object, entry->level, entry->ranges));
            dictionary.trie.words.push_back(MvsWord{MvsTreeTrieText(text), record, {}});
        }
        index.AddDictionary(std::move(dictionary));
    };
    if (placesOnly) {
        add(words, {KT_OBJ_PLACE}, {});
        return index.Bytes();
    }
    add(postcodes, {KT_OBJ_POSTCODE},
        std::vector<std::string>(std::begin(kGbrPostcodeTemplates), std::end(kGbrPostcodeTemplates)));
    add(words, {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_PLACE}, {});
    return index.Bytes();
}

}  // namespace

std::string GbrCountryDataKeys() {
    return std::string("Comment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n") + VrcItemModelKeys("GBR") +
           // Street descriptors: marked for pre-processing (P), for searching
           // (S: a descriptor alone is no street word to step with) and for
           // matching (M).
           "StreetDesc=PSM,STREET\n+PSM,ST\n+PSM,ROAD\n+PSM,RD\n+PSM,LANE\n+PSM,LN\n+PSM,AVENUE\n+PSM,AVE\n"
           "+PSM,CLOSE\n+PSM,CL\n+PSM,DRIVE\n+PSM,DR\n+PSM,CRESCENT\n+PSM,CRES\n+PSM,PLACE\n+PSM,PL\n"
           "+PSM,SQUARE\n+PSM,SQ\n+PSM,TERRACE\n+PSM,TER\n+PSM,GARDENS\n+PSM,GDNS\n+PSM,GROVE\n+PSM,GR\n"
           "+PSM,COURT\n+PSM,CT\n+PSM,WAY\n+PSM,PARADE\n+PSM,PDE\n+PSM,HILL\n+PSM,PARK\n+PSM,WALK\n"
           // The street types and their abbreviations are one word each.
           "Equivalences=STREET,ST\n+ROAD,RD\n+LANE,LN\n+AVENUE,AVE\n+CLOSE,CL\n+DRIVE,DR\n+CRESCENT,CRES\n"
           "+PLACE,PL\n+SQUARE,SQ\n+TERRACE,TER\n+GARDENS,GDNS\n+GROVE,GR\n+COURT,CT\n+PARADE,PDE\n"
           // The stages: the drill-down index (postcode, then place and the
           // street words below it), then the fuzzy dictionary with an edit
           // distance for the words the drill-down could not find. A street
           // and town found exactly by the drill-down end the search even
           // when the input's postcode contradicts them (confidence 5): a
           // postcode with a typo that happens to be another street's must
           // not outweigh the street named exactly.
           "Engines=SVi\n+MVSi,mvsoneterm\n"
           "Terms=A\n+T\n"
           "TermFilters=DEF:NF\n+DEF:NF\n"
           "EditDistance=DEF:0\n+DEF:2\n"
           "NecessaryTerms=NULL\n+NULL\n"
           "TermsNotPresent=NULL\n+NULL\n"
           "MinTerms=1\n+1\n"
           "StoppingConfidence=5\n+0\n"
           "StopAt=S11E.L11E\n+S11m\n"
           // Confidence: a match whose street is not matched is no better
           // than 5; so is a guess: a street or town found only by
           // correcting its spelling (a letter before its first one left
           // over included), or a town the input contradicts that no exact
           // postcode confirms.
           "Preferred=S11M\n"
           "FlagClose=(S11M.(!S11E+S11I))+(L11M.(!L11E+L11I))+(L11N.!C11E)\n"
           // A match whose street matched but whose premise the data lacks
           // is an acceptable street-level partial.
           "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n";
}

std::string GbrBatchKeys() {
    std::string keys =
        "CountryBase=GBR\n"
        "CountrySpot=no\n"
        "AddressLineCount=4\n"
        "AddressLine1=P11,S11\n"
        "AddressLine2=L21\n"
        "AddressLine3=L11\n"
        "AddressLine4=C11\n"
        // A postcode may stand on any line, the first included (there only
        // when it is whole and well formed).
        "GBRPostcodeScanAllTokensExact=Yes\n";
    // The tokeniser's postcode formats, one per shape of the outward code
    // (the longest first), the blank before the inward code optional, each
    // reformatted with one blank there.
    const char *const outward[] = {"aana", "aann", "ana", "aan", "ann", "an"};
    keys += "GBRPostcodeFormats=" + std::to_string(std::size(outward)) + "\n";
    for (size_t f = 0; f < std::size(outward); ++f) {
        std::string shape = outward[f];
        std::string out;
        for (char c : shape) out += c == 'a' ? 'A' : 'N';
        keys += "GBRPostcodeFormat" + std::to_string(f + 1) + "=PAT:" + shape + "?naa\n+OLT:C11\n+OUT:" + out +
                "\\ NAA\n";
    }
    return keys;
}

void WriteGbrDataSetFiles(const GbrInstallation &install) {
    const std::string dir = install.dir + "/";
    const std::string block = "[" + install.dataId + "]\nDate=" + install.date + "\nCopyright=" + install.copyright + "\n";
    const std::string countryKeys = "CountryName=" + install.countryName + "\n" + GbrCountryDataKeys() +
                                    install.extraCountryKeys + "[KTDefault]\nDate=" + install.date + "\n";
    GbrCheck(SaveTailBlock(dir + install.base + ".dts", block + countryKeys), "the block of " + install.base + ".dts");
    GbrCheck(SaveTailBlock(dir + install.base + ".tpx", block), "the block of " + install.base + ".tpx");
    for (const bool places : {false, true}) {
        const std::vector<uint8_t> index = GbrIndexBytes(install.index, places);
        const std::string name = install.base + (places ? ".mvb" : ".mvx");
        GbrCheck(WriteTailBlockFile(dir + name, std::string_view(reinterpret_cast<const char *>(index.data()), index.size()),
                                    block),
                 name);
    }
}

void WriteGbrInstallation(const GbrInstallation &install) {
    WriteGbrDataSetFiles(install);
    const std::string dir = install.dir + "/";
    GbrWriteText(dir + "ktxserve.ini", "[KTDefault]\nInstalledCountries=" + install.dataId + "," + install.countryName +
                                           "," + install.base + "\n");
    GbrWriteText(dir + "country.ini", CountryFileWriter().Country("GBR").Text());
    GbrWriteText(dir + "ktfarol.ini", "[KTDefault]\nServerAddress=KTLOCAL:\n" + GbrBatchKeys());
}

}  // namespace kt::test
