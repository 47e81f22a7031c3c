// Suppression sets for client tests: OverlaySetInfo records built from a
// short description, handed to the country data's set-list callback the
// way the Overlay client hands a data set's sets over.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "countrydata/model/cdf_model.h"
#include "kt_overlay.h"

namespace kt::test {

// One suppression set: its code, rules and subsets (name, code).
struct VrcSupprSet {
    std::string code;
    std::vector<std::string> rules;                              // at least one
    std::vector<std::pair<std::string, std::string>> subsets;   // name, code
};

// A set with n rules "R1=Y" .. "Rn=Y" and the given subset codes.
inline VrcSupprSet VrcSupprSetWithRules(const std::string &code, size_t rules,
                                        const std::vector<std::string> &subsetCodes = {}) {
    VrcSupprSet set{code, {}, {}};
    for (size_t i = 1; i <= rules; ++i) set.rules.push_back("R" + std::to_string(i) + "=Y");
    for (const std::string &subset : subsetCodes) set.subsets.emplace_back("Name" + subset, subset);
    return set;
}

// Stores the sets as the country data's suppression sets (in order). 0 or
// the callback's status.
inline StatusCode StoreVrcSupprSets(CountryData *country, std::vector<VrcSupprSet> sets) {
    std::deque<std::string> texts;
    std::deque<std::vector<char *>> rules;
    std::deque<std::vector<OverlaySubset>> subsets;
    std::vector<OverlaySetInfo> infos;
    auto text = [&texts](const std::string &s) { return texts.emplace_back(s).data(); };
    for (const VrcSupprSet &set : sets) {
        OverlaySetInfo info{};
        info.psCode = text(set.code);
        info.psName = text("Set " + set.code);
        info.psIdentity = text("STORE");
        auto &ruleTexts = rules.emplace_back();
        for (const std::string &rule : set.rules) ruleTexts.push_back(text(rule));
        info.qwRuleCount = ruleTexts.size();
        info.ppsRules = ruleTexts.empty() ? nullptr : ruleTexts.data();
        auto &subsetRecords = subsets.emplace_back();
        for (const auto &[name, code] : set.subsets) subsetRecords.push_back({text(name), text(code)});
        info.qwSubsetCount = subsetRecords.size();
        info.ptSubsets = subsetRecords.empty() ? nullptr : subsetRecords.data();
        infos.push_back(info);
    }
    return kt::cdf::StoreOverlaySets(country, infos.data(), infos.size());
}

}  // namespace kt::test
