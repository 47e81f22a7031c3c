// The shared pieces of the country installation writers
// (installation_files.h).
#include "support/datasets/installation_files.h"

#include <fstream>
#include <stdexcept>

#include "support/writers/country_file_writer.h"
#include "support/writers/datafile_writer.h"

namespace kt::test {

namespace {

void InstallationWriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test after it also catches a write that fails only at
    // that point, such as on a full disk.
    out.close();
    if (!out) throw std::runtime_error("Installation: cannot write " + path);
}

void InstallationSaveBlock(const std::string &path, const std::string &text) {
    const StatusCode status = SaveTailBlock(path, text);
    if (status != KT_OK)
        throw std::runtime_error("Installation: saving the block of " + path + " failed (status " +
                                 std::to_string(status) + ")");
}

}  // namespace

void WriteInstallationDataSetBlocks(const InstallationFiles &files) {
    const std::string path = files.dir + "/" + files.base;
    const std::string block =
        "[" + files.dataId + "]\nDate=" + files.date + "\nCopyright=" + files.copyright + "\n";
    // The country keys belong to the data id's section, so they must come before the [KTDefault]
    // header. That header is appended directly, so countryKeys has to end with a newline.
    InstallationSaveBlock(path + ".dts", block + "CountryName=" + files.countryName + "\n" + files.countryKeys +
                                             "[KTDefault]\nDate=" + files.date + "\n");
    InstallationSaveBlock(path + ".tpx", block);
}

void WriteInstallationConfiguration(const InstallationFiles &files) {
    const std::string dir = files.dir + "/";
    InstallationWriteText(dir + "ktxserve.ini", "[KTDefault]\nInstalledCountries=" + files.dataId + "," +
                                                    files.countryName + "," + files.base + "\n");
    InstallationWriteText(dir + "country.ini", CountryFileWriter().Country(files.tokeniserCountry).Text());
    std::string batch = "[";
    batch += kInstallationBatchSection;
    batch += "]\nServerAddress=KTLOCAL:\n";
    batch += files.batchKeys;
    InstallationWriteText(dir + "ktfarol.ini", batch);
}

// Builds two key lists in one pass: the first entry of each carries the key name and later ones
// continue it with "+". With attribute "[32768],", STREET/ST gives "StreetDesc=PSM,STREET",
// "+PSM,ST" and "Equivalences=[32768],STREET,ST". A type with an empty abbreviation, such as WAY,
// adds a descriptor but no equivalence. The attribute is pasted in as it stands, so it must bring
// its own comma.
std::string StreetTypeKeys(const std::vector<StreetType> &types, const std::string &attribute) {
    std::string descriptors, equivalences;
    for (const StreetType &t : types) {
        for (const char *form : {t.type, t.abbreviation})
            if (form[0] != '\0')
                descriptors += (descriptors.empty() ? "StreetDesc=PSM," : "+PSM,") + std::string(form) + "\n";
        if (t.abbreviation[0] != '\0')
            equivalences += (equivalences.empty() ? "Equivalences=" : "+") + attribute + std::string(t.type) + "," +
                            t.abbreviation + "\n";
    }
    return descriptors + equivalences;
}

std::string StageScriptKeys(const std::vector<StageScript> &stages) {
    using Field = std::string StageScript::*;
    const std::pair<const char *, Field> keys[] = {
        {"Engines", &StageScript::engines},
        {"Terms", &StageScript::terms},
        {"TermFilters", &StageScript::termFilters},
        {"EditDistance", &StageScript::editDistance},
        {"NecessaryTerms", &StageScript::necessaryTerms},
        {"TermsNotPresent", &StageScript::termsNotPresent},
        {"MinTerms", &StageScript::minTerms},
        {"StoppingConfidence", &StageScript::stoppingConfidence},
        {"StopAt", &StageScript::stopAt},
    };
    std::string text;
    // Keys form the outer loop and stages the inner one, so a key's nth line belongs to the nth
    // stage. Empty values are written too, because leaving one out would shift the values of later
    // stages: "5" followed by an empty value gives "StoppingConfidence=5" and then a bare "+".
    for (const auto &[key, field] : keys)
        for (size_t s = 0; s < stages.size(); ++s)
            text += (s == 0 ? std::string(key) + "=" : std::string("+")) + stages[s].*field + "\n";
    return text;
}

std::string PostcodeFormatKeys(const std::string &dataId, const std::vector<PostcodeShape> &shapes) {
    std::string keys = dataId + "PostcodeFormats=" + std::to_string(shapes.size()) + "\n";
    // The formats are numbered from 1 in the order of shapes, and the count written first equals
    // the last number.
    for (size_t f = 0; f < shapes.size(); ++f)
        keys += dataId + "PostcodeFormat" + std::to_string(f + 1) + "=PAT:" + shapes[f].pattern + "\n+OLT:C11\n+OUT:" +
                shapes[f].out + "\n";
    return keys;
}

// Elements of one line are joined by commas and lines are numbered from 1: {{"P11","S11"},{"C11"}}
// gives AddressLineCount=2, AddressLine1=P11,S11 and AddressLine2=C11.
std::string LayoutKeys(const InstallationLayout &layout) {
    std::string keys = "AddressLineCount=" + std::to_string(layout.size()) + "\n";
    for (size_t n = 0; n < layout.size(); ++n) {
        keys += "AddressLine" + std::to_string(n + 1) + "=";
        for (size_t e = 0; e < layout[n].size(); ++e) keys += (e == 0 ? "" : ",") + layout[n][e];
        keys += "\n";
    }
    return keys;
}

// Returns exactly one line per layout row, empty ones included, so that an index into the result
// is also an index into the layout.
std::vector<std::string> InstalledLines(const InstallationLayout &layout, const InstalledAddress &address) {
    std::vector<std::string> lines;
    for (const std::vector<std::string> &elements : layout) {
        std::string line;
        for (const std::string &element : elements) {
            const auto value = address.elements.find(element);
            // Skipped before the joining blank is added, so an absent element leaves no stray
            // blank: P11 "10" and S11 "DOWNING STREET" give "10 DOWNING STREET", and without P11
            // just "DOWNING STREET".
            if (value == address.elements.end() || value->second.empty()) continue;
            line += (line.empty() ? "" : " ") + value->second;
        }
        lines.push_back(line);
    }
    return lines;
}

// Drops the empty lines of InstalledLines, so positions here no longer correspond to layout rows.
// The strings can be moved out because the vector being walked is a temporary of this loop.
std::vector<std::string> PrintedLines(const InstallationLayout &layout, const InstalledAddress &address) {
    std::vector<std::string> lines;
    for (std::string &line : InstalledLines(layout, address))
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace kt::test
