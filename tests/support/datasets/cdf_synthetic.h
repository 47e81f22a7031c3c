// A synthetic country data text of a chosen number of keys, for benchmarks
// and for tests that compare lookups over many keys: data id "SYN" with
// variation section "SYN2" and base country "BAS". The keys "Setting0000",
// "Setting0001", ... go in turn to SYN2, SYN and BAS; every fifth is
// written with the language prefix "044", every seventh with the version tag
// "V4" (both: "044V4"), the others plain; every eleventh has two
// continuation lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kt::test {

struct SyntheticCdf {
    std::string text;
    std::vector<std::string> variationKeys;  // found in SYN2
    std::vector<std::string> dataIdKeys;     // found in SYN
    std::vector<std::string> baseKeys;       // found in BAS
    std::vector<std::string> missingKeys;    // found nowhere
};

inline constexpr const char *kSyntheticDataId = "SYN";
inline constexpr unsigned kSyntheticVariation = 2;

inline SyntheticCdf MakeSyntheticCdf(unsigned keyCount) {
    SyntheticCdf cdf;
    std::string sections[3] = {"[SYN2]\nComment=Second variation\n", "[SYN]\nCountryCode=BAS\nComment=Synthetic\n",
                               "[BAS]\nComment=Base\n"};
    std::vector<std::string> *lists[3] = {&cdf.variationKeys, &cdf.dataIdKeys, &cdf.baseKeys};
    char name[32];
    for (unsigned i = 0; i < keyCount; ++i) {
        std::snprintf(name, sizeof name, "Setting%04u", i);
        const std::string prefix = std::string(i % 5 == 0 ? "044" : "") + (i % 7 == 0 ? "V4" : "");
        std::string &section = sections[i % 3];
        section += prefix + name + "=value " + std::to_string(i) + " of " + name + "\n";
        if (i % 11 == 0) section += "+first line " + std::to_string(i) + "\n+second line\n";
        lists[i % 3]->push_back(name);
        std::snprintf(name, sizeof name, "Missing%04u", i);
        cdf.missingKeys.push_back(name);
    }
    cdf.text = "[KTDefault]\nDate=1/1/2010\n" + sections[1] + sections[0] + sections[2];
    return cdf;
}

}  // namespace kt::test
