// Country data texts for runs of every pre-processing code over one
// address (the pre-processing fuzz target and benchmark), made from the
// small texts of the pre-processing tests: a French (FRX) text holding the
// keys of both French routines (the French pre-processing text and the
// premise splitting text over levels for every element they hand out), and
// the GBR, DNK, SGP and USA texts with postcode formats added so that code
// 13 locates postcodes before the country's routine runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/datasets/tok_fra_country_text.h"
#include "support/datasets/tok_frx_country_text.h"
#include "support/datasets/tok_prep_countries.h"

namespace kt::test {

// base with the keys of text that base lacks appended (a key's
// continuation lines, those that begin with "+", go with it; section lines
// of text are left out). Both are one-section country data texts.
inline std::string TokPrepMergeCountryTexts(const std::string &base, const std::string &text) {
    auto keyOf = [](std::string_view line) { return line.substr(0, line.find('=')); };
    std::vector<std::string_view> baseKeys;
    for (size_t at = 0; at < base.size();) {
        const size_t end = base.find('\n', at);
        const std::string_view line(base.data() + at, (end == std::string::npos ? base.size() : end) - at);
        if (line.find('=') != std::string_view::npos && line[0] != '+') baseKeys.push_back(keyOf(line));
        at = end == std::string::npos ? base.size() : end + 1;
    }
    std::string merged = base;
    if (!merged.empty() && merged.back() != '\n') merged += '\n';
    bool taking = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '[') continue;
        if (line[0] != '+') {
            taking = true;
            for (std::string_view key : baseKeys) taking = taking && key != keyOf(line);
        }
        if (taking) merged.append(line).append("\n");
    }
    return merged;
}

// FRX, data id "FRX": levels of every object the French routines give a
// token (the third premise level names the premise lines of an input line
// specification; place level 3 holds the numero), then the French
// pre-processing keys (premise suffixes, non-departement words, a postcode
// format) and the premise splitting keys (word rules, street descriptors,
// keyword lists, ordinals, prepositions).
inline std::string TokPrepFrenchCountryText() {
    const std::string levels =
        "[FRX]\nCountryName=France\nComment=Standard\nDefaultItemOrder=S11 L11\n"
        "AddressLineCount=1\nAddressLine1=S11\n"
        "PremiseLevels=3,2,2,3\n+Number,Suffix\n+Building,Staircase\n+Line1,Line2,Line3\n"
        "OrganisationLevels=1,1\n+Name\n"
        "StreetLevels=2,2,1\n+Name,Type\n+Dependent\n"
        "POBoxLevels=1,1\n+Box\n"
        "PlaceLevels=4,2,1,2,2\n+Departement,Region\n+Town\n+Cedex,Other\n+Lieu,Numero\n"
        "PostcodeLevels=1,1\n+Postcode\n";
    return TokPrepMergeCountryTexts(TokPrepMergeCountryTexts(levels, TokFraCountryText()), TokFrxCountryText());
}

// GBR with two postcode shapes and look-alikes.
inline std::string TokPrepGbrPostcodeCountryText() {
    return TokPrepMergeCountryTexts(
        TokPrepGbrCountryText(),
        "PostcodeLevels=1,1\n+Postcode\nPostcodeAlphaSubs=0,O\nPostcodeNumericSubs=O,0\nPostcodeFormats=2\n"
        "PostcodeFormat1=PAT:AAN?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AAN\\ NAA\n"
        "PostcodeFormat2=PAT:AN?NAA\n+LEN:Full\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AN\\ NAA\n");
}

// DNK with four-digit postcodes.
inline std::string TokPrepDnkPostcodeCountryText() {
    return TokPrepMergeCountryTexts(TokPrepDnkCountryText(), "PostcodeLevels=1,1\n+Postcode\nPostcodeFormats=1\n"
                                                             "PostcodeFormat1=PAT:NNNN\n+LEN:Full\n+OLT:C11\n"
                                                             "+OUT:NNNN\n");
}

// SGP with six-digit postcodes.
inline std::string TokPrepSgpPostcodeCountryText() {
    return TokPrepMergeCountryTexts(TokPrepSgpCountryText(), "PostcodeLevels=1,1\n+Postcode\nPostcodeFormats=1\n"
                                                             "PostcodeFormat1=PAT:NNNNNN\n+LEN:Full\n+OLT:C11\n"
                                                             "+OUT:NNNNNN\n");
}

// USA with five-digit postcodes.
inline std::string TokPrepUsaPostcodeCountryText() {
    return TokPrepMergeCountryTexts(TokPrepUsaCountryText(), "PostcodeLevels=1,1\n+Zip\nPostcodeFormats=1\n"
                                                             "PostcodeFormat1=PAT:NNNNN\n+LEN:Full\n+OLT:C11\n"
                                                             "+OUT:NNNNN\n");
}

}  // namespace kt::test
