// The parsers of the scoring rules that loaders and setters share:
// equivalence rules, ScoreRestrictPos lines and their order,
// ScoreStrictSingleEquivs lines, and the line parsers of
// UnusedTextInsertion and RetainUnused.
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"
#include "kt_cdf_scoring.h"

namespace kt::cdf {
namespace {

using namespace scoring;

// Takes the next field as an element that has an object code and is
// followed by a further field.
bool TakeElement(FieldReader &fields, OLT *element) {
    char field[kSettingsLineSize];
    // Both conditions matter: a field that is there but is the last one also fails, so an element
    // read this way cannot end a line.
    if (!fields.Take(field, sizeof field) || !fields.More()) return false;
    *element = ParseElement(field);
    return HasObject(*element);
}

// Takes the next field as "Yes" (1) or "No" (0).
bool TakeAnswer(FieldReader &fields, uint32_t *answer) {
    char field[kSettingsLineSize];
    // Unlike TakeElement and TakeNumber this does not ask for a further field, because an answer
    // may be the last thing on a line.
    if (!fields.Take(field, sizeof field)) return false;
    if (KTStrICmpAnsi(field, "Yes") == 0) {
        *answer = 1;
    } else if (KTStrICmpAnsi(field, "No") == 0) {
        *answer = 0;
    } else {
        // Other text is refused and the caller's answer stays as it was.
        return false;
    }
    return true;
}

// Takes the next field as a number that is followed by a further field.
bool TakeNumber(FieldReader &fields, int64_t *number) {
    // The number is handed back in 64 bits; the callers narrow it to the width of their own field.
    char field[kSettingsLineSize];
    if (!fields.Take(field, sizeof field) || !fields.More()) return false;
    *number = KTStrVal(field, nullptr);
    return true;
}

// Splits "element,value" at the first comma and reads the number behind it. A line without a comma
// is refused, since an entry has no default value.
StatusCode AddEquivEntry(HLIST entries, const char *line) {
    char field[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(field, line, sizeof field, ',');
    if (rest == nullptr) return SettingMalformed("CDF: Equivalence rule entry invalid");
    KTCDFEquivEntry entry{};
    entry.tElement = ParseElement(field);
    entry.iValue = static_cast<int32_t>(KTStrVal(rest, nullptr));
    return _ListAdd(entries, &entry, nullptr);
}

}  // namespace

// Fills one rule slot: checks the slot number, prepares the entry list, sets the kind from the
// rule text and then reads the entries from the lines that follow in the settings file.
StatusCode ParseEquivRule(CountryData *cd, uint32_t slot, const char *ruleText, HINI cdf) {
    ScoringBlock &block = cd->tScoring;
    constexpr const char *kTooHigh = "CDF: Attempting to add equivalence rule offset too high";
    if (slot >= kEquivRuleSlots) return SettingMalformed(kTooHigh);
    // Slots have to be defined without gaps. Slot 2, for example, is refused while slot 0 or slot
    // 1 is still kEquivUndefined.
    for (uint32_t i = 0; i < slot; ++i) {
        if (block.atEquivRules[i].dwKind == kEquivUndefined) return SettingMalformed(kTooHigh);
    }
    EquivRuleSlot &rule = block.atEquivRules[slot];
    // A slot that already has a list is reused, so setting a rule again does not leave a second
    // list behind. Such a slot was counted when its list was created, which is why the count is
    // raised only in the other branch.
    if (rule.hEntries != nullptr) {
        KTListReset(rule.hEntries);
    } else {
        rule.hEntries = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(KTCDFEquivEntry), nullptr);
        if (rule.hEntries == nullptr) return SettingNoMemory("CDF: Unable to allocate equiv rule list");
        // The count is one more than the highest slot with a list, so creating slot 2 makes it 3;
        // it is not lowered here.
        if (block.dwEquivRuleCount < slot + 1) block.dwEquivRuleCount = slot + 1;
    }
    if (KTStrICmpAnsi(ruleText, "OLT") == 0) {
        rule.dwKind = kEquivOlt;
    } else if (KTStrICmpAnsi(ruleText, "OLT_EXCLUSIVE") == 0) {
        rule.dwKind = kEquivOltExclusive;
    } else {
        // Any other rule text leaves dwKind as it was and reads no entries.
        return KT_OK;
    }
    // The entries are read from the current position of the settings file, so the caller must have
    // just read the rule line and must not look up another key in between. Reading ends with the
    // lines of the key or at the first bad entry.
    StatusCode status = KT_OK;
    char line[kSettingsLineSize];
    while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0) status = AddEquivEntry(rule.hEntries, line);
    return status;
}

// The fields are two elements, the side, a first answer, an optional second answer and an optional
// number. The record is built locally and appended at the end, so a refused line leaves
// tRestrictions unchanged.
StatusCode ParseScoreRestrict(CountryData *cd, const char *text) {
    constexpr const char *kInvalid = "CDF: Invalid score restriction";
    FieldReader fields(text);
    ScoreRestriction rule{};
    if (!TakeElement(fields, &rule.tFirst) || !TakeElement(fields, &rule.tSecond)) return SettingMalformed(kInvalid);
    char side[kSettingsLineSize];
    if (!fields.Take(side, sizeof side) || !fields.More()) return SettingMalformed(kInvalid);
    // Left stores 1; Right is merely checked and keeps the 0 from the initialisation.
    if (KTStrICmpAnsi(side, "Left") == 0) {
        rule.dwSide = 1;
    } else if (KTStrICmpAnsi(side, "Right") != 0) {
        return SettingMalformed(kInvalid);
    }
    if (!TakeAnswer(fields, &rule.dwFirstAnswer)) return SettingMalformed(kInvalid);
    // The second answer may be left out, but if there is a field it must be Yes or No. A number
    // can therefore follow only after both answers.
    if (fields.More() && !TakeAnswer(fields, &rule.dwSecondAnswer)) return SettingMalformed(kInvalid);
    char number[kSettingsLineSize];
    // Without this field iNumber stays 0.
    if (fields.Take(number, sizeof number)) rule.iNumber = static_cast<int32_t>(KTStrVal(number, nullptr));
    if (!AppendRecord(&cd->tScoring.tRestrictions, rule)) {
        return SettingNoMemory("CDF: Unable to allocate score restriction");
    }
    return KT_OK;
}

StatusCode ParseScoreRestrictOrder(CountryData *cd, const char *text) {
    ScoringBlock &block = cd->tScoring;
    // Reset before anything is parsed, so an empty text or a refused element leaves no order in
    // force, not the previous one.
    block.dwRestrictOrderCount = 0;
    if (text[0] == '\0') return KT_OK;
    uint32_t codes[kRestrictOrderSize];
    uint32_t count = 0;
    FieldReader fields(text);
    char field[kSettingsLineSize];
    // Reads at most kRestrictOrderSize elements, which keeps codes within its bounds; fields
    // beyond that are not looked at.
    while (count < kRestrictOrderSize && fields.Take(field, sizeof field)) {
        const OLT element = ParseElement(field);
        if (!HasObject(element)) return SettingNoMemory("CDF: Unable to parse restriction order object type.");
        codes[count++] = element.wObjectCode;
    }
    // The codes are collected locally and copied once every field read has proved valid. The count
    // is set afterwards and tells how many places of the array are in use.
    std::memcpy(block.adwRestrictOrder, codes, count * sizeof codes[0]);
    block.dwRestrictOrderCount = count;
    return KT_OK;
}

StatusCode ParseScoreSingleEquivs(CountryData *cd, const char *text) {
    char field[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(field, text, sizeof field, ',');
    SingleEquiv entry{};
    entry.tElement = ParseElement(field);
    if (!HasObject(entry.tElement)) return SettingMalformed("CDF: ScoreStrictSingleEquivs invalid");
    // The value is optional, and an element without a comma gets 0.
    entry.iValue = rest != nullptr ? static_cast<int32_t>(KTStrVal(rest, nullptr)) : 0;
    if (!AppendRecord(&cd->tScoring.tSingleEquivs, entry)) {
        return SettingNoMemory("CDF: Unable to allocate ScoreStrictSingleEquivs");
    }
    return KT_OK;
}

namespace scoring {

// Expects three elements and two numbers. The chain of Take calls stops at the first field that
// does not fit, and its order is the order of the fields on the line.
StatusCode ParseUnusedTextInsertion(CountryData *cd, const char *text) {
    constexpr const char *kInvalid = "CDF: UnusedTextInsertion invalid";
    FieldReader fields(text);
    UnusedTextInsertionRule rule{};
    int64_t first = 0;
    if (!TakeElement(fields, &rule.tA) || !TakeElement(fields, &rule.tB) || !TakeElement(fields, &rule.tC) ||
        !TakeNumber(fields, &first)) {
        return SettingMalformed(kInvalid);
    }
    rule.iFirst = static_cast<int32_t>(first);
    // The last number is read from the rest of the text, because TakeNumber would insist on one
    // more field behind it.
    rule.iSecond = static_cast<int32_t>(KTStrVal(fields.Rest(), nullptr));
    if (!AppendRecord(&cd->tScoring.tUnusedTextInsertions, rule)) {
        return SettingNoMemory("CDF: Unable to allocate unused text insertion");
    }
    return KT_OK;
}

StatusCode ParseRetainUnused(CountryData *cd, const char *text) {
    constexpr const char *kInvalid = "CDF: RetainUnused invalid";
    FieldReader fields(text);
    RetainUnusedRule rule{};
    // The side is read from the first character, and case matters: L gives -1, R gives 1 and
    // anything else gives 0.
    rule.iSide = text[0] == 'L' ? -1 : text[0] == 'R' ? 1 : 0;
    char skipped[kSettingsLineSize];
    // The first field is taken just to move past it, since its meaning was already read from
    // text[0].
    if (!fields.Take(skipped, sizeof skipped) || !fields.More()) return SettingMalformed(kInvalid);
    // Only side 0 has this extra element. With L or R the field is absent from the line and tA
    // stays zeroed, so the next field read is tB in those cases.
    if (rule.iSide == 0 && !TakeElement(fields, &rule.tA)) return SettingMalformed(kInvalid);
    int64_t first = 0;
    int64_t second = 0;
    if (!TakeElement(fields, &rule.tB) || !TakeNumber(fields, &first) || !TakeNumber(fields, &second) ||
        !TakeElement(fields, &rule.tC)) {
        return SettingMalformed(kInvalid);
    }
    rule.iFirst = static_cast<int32_t>(first);
    rule.iSecond = static_cast<int32_t>(second);
    // The third number keeps the full result of KTStrVal, while the first two are narrowed to 32
    // bits.
    rule.iThird = KTStrVal(fields.Rest(), nullptr);
    if (!AppendRecord(&cd->tScoring.tRetainUnused, rule)) {
        return SettingNoMemory("CDF: Unable to allocate RetainUnused");
    }
    return KT_OK;
}

}  // namespace scoring
}  // namespace kt::cdf
