// The result-rule texts: each key's value joined with its continuation
// lines while the text ends with a backslash, copied into the key's slot.
#include <cstring>
#include <iterator>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "kt_memory.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kResultRuleTextSize = 1024;         // at most 1023 characters
constexpr size_t kResultRuleContinuationSize = 512;  // at most 511 characters a line

struct ResultRuleKey {
    const char *key;
    PriorityRuleSlot slot;
};

// The keys in the order they are read; RangeScan comes later and only with
// the "N" range matching code.
constexpr ResultRuleKey kResultRuleKeys[] = {
    {"Essential", kRuleEssential},
    {"Preferred", kRulePreferred},
    {"FlagClose", kRuleFlagClose},
    {"StreetFail", kRuleStreetFail},
    {"TestFail", kRuleTestFail},
    {"MatchFail", kRuleMatchFail},
    {"StreetExact", kRuleStreetExact},
    {"StreetTypeCheck", kRuleStreetTypeCheck},
    {"POBoxCheck", kRulePOBoxCheck},
    {"AveConfTryPartial", kRuleAveConfTryPartial},
    {"LowConfTryPartial", kRuleLowConfTryPartial},
    {"PartStopAtPremise", kRulePartStopAtPremise},
    {"PartStopAtStreet", kRulePartStopAtStreet},
    {"PartStopAtPlace", kRulePartStopAtPlace},
    {"ReliableAddress", kRuleReliableAddress},
    {"ReliableAddressTownChecked", kRuleReliableAddressTownChecked},
    {"ReliableAddressCodeUnique", kRuleReliableAddressCodeUnique},
    {"SpecialPostcode", kRuleSpecialPostcode},
    {"PreferredCodeUnique", kRulePreferredCodeUnique},
    {"NameMatch", kRuleNameMatch},
};
static_assert(std::size(kResultRuleKeys) == kPriorityRuleSlotCount - 1);

// The failure texts in slot order (slot 5 keeps its historical name).
constexpr const char *kResultRuleAllocTexts[kPriorityRuleSlotCount] = {
    "Couldn't allocate Batch Essential",
    "Couldn't allocate Batch Preferred",
    "Couldn't allocate Batch FlagClose",
    "Couldn't allocate Batch StreetFail",
    "Couldn't allocate Batch MatchFail",
    "Couldn't allocate Batch CertFail",
    "Couldn't allocate Batch StreetExact",
    "Couldn't allocate Batch StreetTypeCheck",
    "Couldn't allocate Batch POBoxCheck",
    "Couldn't allocate Batch RangeScan",
    "Couldn't allocate Batch AveConfTryPartial",
    "Couldn't allocate Batch LowConfTryPartial",
    "Couldn't allocate Batch PartStopAtPremise",
    "Couldn't allocate Batch PartStopAtStreet",
    "Couldn't allocate Batch PartStopAtPlace",
    "Couldn't allocate Batch ReliableAddress",
    "Couldn't allocate Batch ReliableAddressTownChecked",
    "Couldn't allocate Batch SpecialPostcode",
    "Couldn't allocate Batch NameMatch",
    "Couldn't allocate Batch PreferredCodeUnique",
    "Couldn't allocate Batch ReliableAddressCodeUnique",
};

bool ResultRuleEndsWithBackslash(const char *text) {
    const size_t length = std::strlen(text);
    return length != 0 && text[length - 1] == '\\';
}

// Joins continuation lines while the text ends with a backslash: the
// backslash goes and the line is appended, the whole held to 1023
// characters. A final backslash with no line after it stays.
void JoinRuleContinuations(HINI cdf, char *text) {
    char line[kResultRuleContinuationSize];
    while (ResultRuleEndsWithBackslash(text) && KTIniGetNextEx(cdf, line, sizeof line) != 0) {
        text[std::strlen(text) - 1] = '\0';
        KTStrCatMax(text, line, kResultRuleTextSize);
    }
}

StatusCode LoadResultRule(CountryData *cd, HINI cdf, const char *section, const ResultRuleKey &rule) {
    char text[kResultRuleTextSize];
    if (!ReadSettingsValueLine(cd, cdf, section, rule.key, text, sizeof text)) return KT_OK;
    JoinRuleContinuations(cdf, text);
    auto *copy = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
    if (copy == nullptr) return SettingNoMemory(kResultRuleAllocTexts[rule.slot]);
    char *&slot = cd->tSettings.apsPriorityRules[rule.slot];
    KTFreeFixed(slot);
    slot = copy;
    return KT_OK;
}

}  // namespace

StatusCode LoadResultRules(CountryData *cd, HINI cdf, const char *section) {
    for (const ResultRuleKey &rule : kResultRuleKeys) {
        const StatusCode status = LoadResultRule(cd, cdf, section, rule);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode LoadRangeScanRule(CountryData *cd, HINI cdf, const char *section) {
    constexpr uint64_t kRangeMatchingN = 4;
    if ((cd->tSettings.qwRangeMatching & kRangeMatchingN) == 0) return KT_OK;
    return LoadResultRule(cd, cdf, section, ResultRuleKey{"RangeScan", kRuleRangeScan});
}

}  // namespace kt::cdf
