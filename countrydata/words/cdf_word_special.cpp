// The special abbreviations: two tables of actions (SpecialAbbrevs and
// SpecialAbbrevs2), each action a code with its word texts, and the rules
// (SpecialAbbreviationRule1 ...) that name a condition and the actions it
// triggers.
#include <cstdio>
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kTableLineSize = 256;   // at most 255 characters
constexpr size_t kCodeFieldSize = 16;    // at most 15 characters read, 7 kept
constexpr size_t kRuleNumberLength = 6;  // the number is written with exactly six characters
constexpr const char *kTableKeys[2] = {"SpecialAbbrevs", "SpecialAbbrevs2"};

StatusCode InvalidEntry() {
    return _ErrorSignal(KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Invalid entry in 'SpecialAbbreviations' setting", 1);
}

StatusCode InvalidRule(uint32_t actionsRead) {
    char detail[80];
    std::snprintf(detail, sizeof detail, "CDF: Invalid setting (SpecialAbbreviationRuleAction%u) ", actionsRead + 1);
    return _ErrorSignal(KT_ERR_CDF_SPECIAL_ABBREV, detail, 1);
}

// The action of the table with the code (cut to 7 characters, compared
// without regard to case), or null.
SpecialAbbrevAction *FindAction(SpecialAbbreviations *special, int table, const char *code) {
    char cut[kSpecialActionCodeSize];
    KTStrCpyMax(cut, code, sizeof cut);
    for (uint32_t n = 0; n < special->adwTableCount[table]; ++n) {
        if (_StrICmp(special->atTables[table][n].sCode, cut) == 0) return &special->atTables[table][n];
    }
    return nullptr;
}

// One table line "code,text": the text joins the action's words; the
// action is created at its first line.
StatusCode AddTableLine(SpecialAbbreviations *special, int table, const char *line) {
    char code[kCodeFieldSize];
    const char *text = KTStrCpyDelim(code, line, sizeof code, ',');
    if (text == nullptr) return InvalidEntry();
    SpecialAbbrevAction *action = FindAction(special, table, code);
    if (action == nullptr) {
        if (special->adwTableCount[table] == kSpecialAbbrevMax) return InvalidEntry();
        action = &special->atTables[table][special->adwTableCount[table]];
        action->hWords = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        if (action->hWords == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Creating Special Abbreviation action list", 1);
        }
        KTStrCpyMax(action->sCode, code, sizeof action->sCode);
        ++special->adwTableCount[table];
    }
    return _ListAdd(action->hWords, text, nullptr);
}

StatusCode LoadTable(CountryData *cd, HINI cdf, const char *section, int table) {
    char line[kTableLineSize];
    StatusCode status = KT_OK;
    if (GetCDFStr(cd, cdf, section, kTableKeys[table], "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) != 0) {
        do {
            status = AddTableLine(&cd->tWords.tSpecial, table, line);
        } while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    }
    return status;
}

// The action codes after the rule's number: each code found in table 0
// joins the first list, each found in table 1 the second; others are
// ignored.
StatusCode ReadRuleActions(SpecialAbbreviations *special, SpecialAbbrevRule *rule, const char *codes) {
    for (const char *next = codes; next != nullptr;) {
        char code[kCodeFieldSize];
        next = KTStrCpyDelim(code, next, sizeof code, ',');
        for (int table = 0; table < 2; ++table) {
            SpecialAbbrevAction *action = FindAction(special, table, code);
            if (action == nullptr) continue;
            if (rule->adwActionCount[table] == kSpecialAbbrevMax) {
                return InvalidRule(rule->adwActionCount[0] + rule->adwActionCount[1]);
            }
            rule->aptActions[table][rule->adwActionCount[table]++] = action;
        }
    }
    return KT_OK;
}

// Rule n: "condition,number,action[,action...]", the number written with
// exactly six characters.
StatusCode LoadRule(CountryData *cd, HINI cdf, const char *section, int n) {
    SpecialAbbreviations *special = &cd->tWords.tSpecial;
    SpecialAbbrevRule *rule = &special->atRules[special->dwRuleCount];
    char key[40];
    std::snprintf(key, sizeof key, "SpecialAbbreviationRule%d", n);
    GetCDFStr(cd, cdf, section, key, "", rule->sText, sizeof rule->sText, KT_CDF_LOOKUP_VERSIONS);
    StatusCode status = CompileRule(&rule->tCondition, rule->sText, ',');
    // The rule counts from here on, so that freeing the block frees its tree.
    ++special->dwRuleCount;
    if (status == KT_ERR_NO_MEMORY) return status;
    if (status != KT_OK) return InvalidRule(0);
    const char *number = std::strchr(rule->sText, ',') + 1;
    if (strnlen(number, kRuleNumberLength) < kRuleNumberLength || number[kRuleNumberLength] != ',') {
        return InvalidRule(0);
    }
    char digits[kRuleNumberLength + 1];
    KTStrCpyMax(digits, number, sizeof digits);
    rule->iNumber = KTStrVal(digits, nullptr);
    return ReadRuleActions(special, rule, number + kRuleNumberLength + 1);
}

}  // namespace

StatusCode SpecialAbbrevCreateList(CountryData *cd, HINI cdf, const char *section) {
    SpecialAbbreviations *special = &cd->tWords.tSpecial;
    special->adwTableCount[0] = special->adwTableCount[1] = 0;
    special->dwRuleCount = 0;
    StatusCode status = LoadTable(cd, cdf, section, 0);
    if (status == KT_OK) status = LoadTable(cd, cdf, section, 1);
    if (status == KT_OK) {
        const long rules = GetCDFLong(cd, cdf, section, "SpecialAbbreviationRules", 0, KT_CDF_LOOKUP_VERSIONS);
        if (rules > static_cast<long>(kSpecialAbbrevMax)) status = InvalidRule(0);
        for (long n = 1; status == KT_OK && n <= rules; ++n) status = LoadRule(cd, cdf, section, static_cast<int>(n));
    }
    if (status != KT_OK) DeleteSpecialAbbreviations(cd);
    return status;
}

StatusCode DeleteSpecialAbbreviations(CountryData *cd) {
    SpecialAbbreviations *special = &cd->tWords.tSpecial;
    for (auto &table : special->atTables) {
        for (SpecialAbbrevAction &action : table) KTListDelete(action.hWords);
    }
    for (uint32_t n = 0; n < special->dwRuleCount && n < kSpecialAbbrevMax; ++n) {
        DestroyPushInvalidRules(&special->atRules[n].tCondition, 1);
    }
    *special = SpecialAbbreviations{};
    return KT_OK;
}

}  // namespace kt::cdf
