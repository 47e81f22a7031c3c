// The one walk over the sections of the initialise body, shared by the
// encoder, the decoder and the field dump: each is a visitor that the walk
// hands every field in wire order, so the order, the conditions and the
// engine's limits are written down once (init_buffer_codec.h gives the
// layout).
//
// A visitor provides, each returning false to stop the walk:
//   At(section)                       the section the next fields belong to
//   U16(name, value, max), I16(name, value), U32(name, value)
//   Text(name, text, maxLength)       characters and a NUL
//   Rule(name, code)                  u16 length and the code
//   Element(name, element)            three u16
//   Raw(name, record)                 a packed byte record as it is
//   Count(name, list, width, max, minEntryBytes)
//                                     the count of a list (the decoder
//                                     sizes the list by it)
//   Fixed(name, list, n)              a list of n entries with no count
//   TextsToEnd(name, list)            texts up to the end of the body
//   Enter(name, index), Leave()       around the fields of one list entry
// The record is InitialiseRecord for the decoder and const for the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "verify/client/codecs/init_buffer_codec.h"

namespace kt::vrc::initbody {

// Fixes the wire order of the initialise body as one chain of visitor calls joined by &&, so the
// first false stops everything after it. WalkInitialiseSections runs three parts in turn, and
// small list helpers pair each count with its entries. The record is both the data and the
// control: the set count, engineCountry and certification decide which later sections exist, so
// they must be visited before the tests that use them. When decoding, those tests see values read
// moments earlier; when encoding, they see the caller's. Changing the order of calls, a width or a
// condition therefore changes the format for every visitor at once.
enum class Width : uint8_t { k16, k32 };

// No 32-bit count can exceed this, so a list given it is bounded by its count field alone: 65535
// entries for k16.
inline constexpr uint32_t kNoLimit = UINT32_MAX;
// The largest size_t, so comparing a text's length with it never refuses one.
inline constexpr size_t kUnlimitedText = SIZE_MAX;
// The engine keeps a per-element array indexed by object × 52 + level × 13 + item.
inline constexpr uint32_t kMaxElementIndex = kInitMaxElements - 1;

// Bytes that one entry takes at the least: a decoder refuses a count whose
// entries could not fit in the bytes left before it sizes the list.
inline constexpr size_t kElementBytes = 6;
// An empty text is just its NUL.
inline constexpr size_t kTextBytes = 1;

// Sections 34 and 35 copy the country data's packed records as they are.
static_assert(sizeof(KTCDFItemConstraint) == 10 && alignof(KTCDFItemConstraint) == 1);
// The record sizes are also the wire sizes, because Raw copies sizeof record bytes. A member added
// to either struct would silently change the format, so the build stops here instead.
static_assert(sizeof(KTCDFMistakeCheck) == 9 && alignof(KTCDFMistakeCheck) == 1);

// Visits every entry of the list, each between Enter and Leave.
template <class V, class List, class F>
bool EachEntry(V &v, const char *name, List &list, F &&visit) {
    // The loop goes by the list's own size, so when decoding, Count or Fixed must have sized the
    // list first. An empty list makes no visitor calls and succeeds.
    for (size_t i = 0; i < list.size(); ++i) {
        v.Enter(name, i);
        // The result is held until after Leave, so Enter and Leave stay paired even when an entry
        // fails; visitors keep a stack of names that would otherwise be left with a stale top.
        const bool ok = visit(list[i]);
        v.Leave();
        if (!ok) return false;
    }
    return true;
}

// A count and its entries.
template <class V, class List, class F>
bool CountedList(V &v, const char *name, List &list, Width width, size_t minEntryBytes, F &&visit,
                 uint32_t max = kNoLimit) {
    // The order matters twice: the count precedes its entries on the wire, and in decoding Count
    // resizes the list that EachEntry then fills in place. If Count fails, no entry is visited.
    return v.Count(name, list, width, max, minEntryBytes) && EachEntry(v, name, list, visit);
}

// Sends a 16-bit count and 6 bytes per element, so three elements take 2 + 18 = 20 bytes. Entries
// have an empty name, which leaves visitors to name them after the list. The count may not pass
// kInitMaxElements.
template <class V, class List>
bool ElementList(V &v, const char *name, List &list) {
    return CountedList(v, name, list, Width::k16, kElementBytes, [&v](auto &e) { return v.Element("", e); },
                       kInitMaxElements);
}

// The count here is 32 bits wide, unlike that of ElementList. A list of "a" and "bc" takes 4 + 2 +
// 3 = 9 bytes.
template <class V, class List>
bool TextList(V &v, const char *name, List &list) {
    return CountedList(v, name, list, Width::k32, kTextBytes, [&v](auto &t) { return v.Text("", t, kUnlimitedText); });
}

// An entry is a text followed by a u16, at least 3 bytes with an empty text. With 10 bytes left
// after the count, a decoder accepts at most 10 / 3 = 3 entries.
template <class V, class List>
bool FuzzyList(V &v, const char *name, List &list) {
    return CountedList(v, name, list, Width::k32, kTextBytes + 2, [&v](auto &w) {
        return v.Text("text", w.text, kUnlimitedText) && v.U16("form", w.form, UINT16_MAX);
    });
}

// The two limits are separate: maxValue bounds each number, maxCount the length of the list. By
// default both allow all that 16 bits can hold.
template <class V, class List>
bool U16List(V &v, const char *name, List &list, uint32_t maxValue = UINT16_MAX, uint32_t maxCount = kNoLimit) {
    return CountedList(
        v, name, list, Width::k16, 2, [&v, maxValue](auto &n) { return v.U16("", n, maxValue); }, maxCount);
}

// Works on any type with members first and second, and takes 12 bytes. Callers place it among
// their other fields, so it must not add a count or any field of its own.
template <class V, class Pair>
bool ElementPair(V &v, Pair &p) {
    return v.Element("first", p.first) && v.Element("second", p.second);
}

// Visits the body of one set; the number of sets has already gone by in section 6. The rules form
// a counted list inside the entry, so Enter nests here. A rule may be as short as its 2-byte
// length, hence the minimum of 2.
template <class V, class Set>
bool SuppressionSet(V &v, Set &s) {
    return v.Text("adsName", s.adsName, kUnlimitedText) && v.Text("subsetFile", s.subsetFile, kUnlimitedText) &&
           v.U16("overlayItem", s.overlayItem, UINT16_MAX) &&
           CountedList(v, "rules", s.rules, Width::k16, 2, [&v](auto &rule) { return v.Rule("", rule); },
                       kInitMaxSetRules);
}

// Sections 1 to 45.
template <class V, class R>
bool WalkSearchSections(V &v, R &r) {
    // As a limit this cannot be exceeded by a uint16_t, so fields given it are never refused for
    // their value. Fields the engine bounds, such as itemCount, pass their own constant instead.
    constexpr uint32_t kU16 = UINT16_MAX;
    if (!(v.At(1) && v.Text("countryCode", r.countryCode, kUnlimitedText) && v.At(2) &&
          v.U16("engineCountry", r.engineCountry, kU16) && v.At(3) &&
          v.U16("cleaningAction", r.cleaningAction, kU16) && v.At(4) &&
          v.U16("enhancePartSpent", r.enhancePartSpent, kU16) && v.At(5) &&
          v.U16("interactive", r.interactive, kU16) && v.At(6) &&
          // A set: two texts, the Overlay item and its rule count.
          v.Count("sets", r.sets, Width::k16, kInitMaxSearchedSets, 2 * kTextBytes + 4)))
        return false;
    // Sections 7 to 9 are on the wire only when section 6 counted at least one set. With a count
    // of zero the next bytes belong to section 10, so this test must stay behind that count.
    if (!r.sets.empty()) {
        // Paired with r.dates by index, so names and array must keep the same length and order.
        // The names reach only messages and dumps, not the wire.
        static constexpr const char *kDates[] = {"mailingDay",      "mailingMonth",      "mailingYear",
                                                 "bereavementDays", "bereavementMonths", "bereavementYears"};
        // The sets are visited with EachEntry alone because suppressAllow lies between their count
        // in section 6 and their contents in section 8; CountedList would put the two side by
        // side.
        if (!(v.At(7) && v.U32("suppressAllow", r.suppressAllow) && v.At(8) &&
              EachEntry(v, "sets", r.sets, [&v](auto &s) { return SuppressionSet(v, s); }) && v.At(9)))
            return false;
        for (size_t i = 0; i < r.dates.size(); ++i)
            if (!v.U16(kDates[i], r.dates[i], kU16)) return false;
    }
    // Relies on engineCountry from section 2. It picks how many result rules section 13 holds, a
    // number that is not on the wire, so both ends must agree on the country to stay in step.
    const bool frx = r.engineCountry == kInitCountryFRX;
    if (!(v.At(10) && v.U16("itemCount", r.itemCount, kInitMaxItems) && v.At(11) &&
          v.U16("itemSubCount", r.itemSubCount, kInitMaxSubItems) && v.At(12) &&
          v.U16("ruleEval", r.ruleEval, kU16) && v.At(13) &&
          v.Fixed("resultRules", r.resultRules, frx ? kInitResultRulesFRX : kInitResultRules) &&
          EachEntry(v, "resultRules", r.resultRules, [&v](auto &rule) { return v.Rule("", rule); }) &&
          v.At(14) && v.Text("dataRangeItems", r.dataRangeItems, kUnlimitedText) && v.At(15) &&
          v.Text("rangeItems", r.rangeItems, kUnlimitedText)))
        return false;
    // Sections 16 to 31: the fixed 42-byte block. T and V size the runs of
    // section 45; a stage takes at least eight empty texts and a rule length.
    if (!(v.At(16) && v.U32("searchFlags", r.searchFlags) && v.At(17) && v.U32("threshold", r.threshold) &&
          v.At(18) && v.Count("stages", r.stages, Width::k32, kInitMaxStages, 8 * kTextBytes + 2) && v.At(19) &&
          v.Count("scriptVars", r.scriptVars, Width::k32, kNoLimit, kTextBytes) && v.At(20) &&
          v.U16("certification", r.certification, kU16) && v.At(21) && v.U16("amasTest", r.amasTest, kU16) &&
          v.At(22) && v.U16("numberAssociation", r.numberAssociation, kU16) && v.At(23) &&
          v.U16("streetAssociation", r.streetAssociation, kU16) && v.At(24) &&
          v.U16("formatCareOf", r.formatCareOf, kU16) && v.At(25) &&
          v.U16("preferredAddress", r.preferredAddress, kU16) && v.At(26) &&
          v.U32("adjustScore", r.adjustScore) && v.At(27) &&
          v.U16("prioritisePostcode", r.prioritisePostcode, kU16) && v.At(28) &&
          v.U16("highResPostcode", r.highResPostcode, kU16) && v.At(29) && v.U16("placeScan", r.placeScan, kU16) &&
          v.At(30) && v.U16("tokenScore", r.tokenScore, kU16) && v.At(31) &&
          v.U16("namesTolerance", r.namesTolerance, kU16)))
        return false;
    // The records of sections 34 and 35 have a fixed size, so the minimum given to Count is exact:
    // with 25 bytes left, two 10-byte item constraints are possible and a count of 3 is refused.
    if (!(v.At(32) && v.U16("rangeRetention", r.rangeRetention, kU16) && v.At(33) &&
          v.U16("sieveScoreGeneric", r.sieveScoreGeneric, kU16) && v.At(34) &&
          CountedList(v, "itemConstraints", r.itemConstraints, Width::k16, sizeof(KTCDFItemConstraint),
                      [&v](auto &c) { return v.Raw("", c); }) &&
          v.At(35) &&
          CountedList(v, "mistakeChecks", r.mistakeChecks, Width::k16, sizeof(KTCDFMistakeCheck),
                      [&v](auto &c) { return v.Raw("", c); }) &&
          v.At(36) && v.U32("rangeMatching", r.rangeMatching) && v.At(37) &&
          CountedList(v, "itemOrder", r.itemOrder, Width::k16, 12,
                      [&v](auto &o) {
                          // Four u16 and one u32 make the 12 bytes given as the entry size above.
                          // Adding a field here means raising that number too, or the check on the
                          // count grows weaker.
                          return v.U16("object", o.object, kU16) && v.U16("level", o.level, kU16) &&
                                 v.U16("item", o.item, kU16) && v.U16("subItem", o.subItem, kU16) &&
                                 v.U32("flags", o.flags);
                      }) &&
          v.At(38) &&
          CountedList(v, "outOfOrder", r.outOfOrder, Width::k16, 2 * kElementBytes + 2 + kTextBytes, [&v](auto &o) {
              // At least 12 + 2 + 1 = 15 bytes. This is the one text in the walk with a length
              // limit; the others pass kUnlimitedText.
              return ElementPair(v, o) && v.U16("notSec", o.notSec, kU16) &&
                     v.Text("text", o.text, kInitMaxConstructText);
          })))
        return false;
    // Each list has its own At call, so a failure is reported under the section of the list that
    // caused it. An empty list still takes the 2 bytes of its count.
    if (!(v.At(39) && ElementList(v, "postcodeElems", r.postcodeElems) && v.At(40) &&
          ElementList(v, "organisationElems", r.organisationElems) && v.At(41) &&
          ElementList(v, "premiseElems", r.premiseElems) && v.At(42) &&
          ElementList(v, "placeElems", r.placeElems) && v.At(43) && ElementList(v, "poBoxElems", r.poBoxElems) &&
          v.At(44) && ElementList(v, "streetElems", r.streetElems)))
        return false;
    // Section 45: the V variable scripts, eight runs of one text per stage,
    // then one rule per stage.
    if (!(v.At(45) && EachEntry(v, "scriptVars", r.scriptVars,
                                [&v](auto &t) { return v.Text("", t, kUnlimitedText); })))
        return false;
    using Run = std::string InitStage::*;
    // The order of rows is the wire order. The members are all strings, so swapping two rows would
    // still compile but would put texts in the wrong member.
    static constexpr std::pair<Run, const char *> kRuns[] = {
        {&InitStage::engine, "engine"},
        {&InitStage::terms, "terms"},
        {&InitStage::termFilter, "termFilter"},
        {&InitStage::editDistance, "editDistance"},
        {&InitStage::necessaryTerms, "necessaryTerms"},
        {&InitStage::termsNotPresent, "termsNotPresent"},
        {&InitStage::minTerms, "minTerms"},
        {&InitStage::stoppingConfidence, "stoppingConfidence"},
    };
    // The runs go field by field, not stage by stage: for stages A and B the wire holds engine A,
    // engine B, terms A, terms B, and so on. The stage count came in section 18, long before these
    // entries.
    for (const auto &[run, name] : kRuns) {
        // The init-captures copy the structured bindings into the lambda, as not every language
        // mode lets bindings be captured by name. s.*run then picks this run's member from each
        // stage.
        if (!EachEntry(v, "stages", r.stages,
                       [&v, run = run, name = name](auto &s) { return v.Text(name, s.*run, kUnlimitedText); }))
            return false;
    }
    // The rules come after all eight runs. Together with eight NULs, the 2-byte rule length makes
    // up the 10-byte minimum that section 18 demands per stage.
    return EachEntry(v, "stages", r.stages, [&v](auto &s) { return v.Rule("stopAt", s.stopAt); });
}

// Sections 46 to 97.
template <class V, class R>
bool WalkScanAndWordSections(V &v, R &r) {
    // Single numbers in this part carry no engine limit, so only a failed read or write, or a
    // refused count, can stop it.
    constexpr uint32_t kU16 = UINT16_MAX;
    if (!(v.At(46) && ElementList(v, "textualElements", r.textualElements) && v.At(47) &&
          ElementList(v, "noPartialScanElements", r.noPartialScanElements) && v.At(48) &&
          CountedList(v, "scanStopwords", r.scanStopwords, Width::k16, kElementBytes + 2 + kTextBytes,
                      [&v](auto &s) {
                          // The smallest entry is 6 + 2 + 1 = 9 bytes, with an empty text.
                          return v.Element("element", s.element) && v.U16("number", s.number, kU16) &&
                                 v.Text("text", s.text, kUnlimitedText);
                      }) &&
          v.At(49) && ElementList(v, "dontScore", r.dontScore) && v.At(50) &&
          ElementList(v, "dontScoreStreet", r.dontScoreStreet) && v.At(51) &&
          ElementList(v, "dontScorePartialPremise", r.dontScorePartialPremise) && v.At(52) &&
          ElementList(v, "dontScorePartialStreet", r.dontScorePartialStreet) && v.At(53) &&
          ElementList(v, "dontScorePartialPlace", r.dontScorePartialPlace) && v.At(54) &&
          ElementList(v, "premMismatchDontHitScore", r.premMismatchDontHitScore) && v.At(55) &&
          ElementList(v, "genericMismatchDontCount", r.genericMismatchDontCount) && v.At(56) &&
          v.U32("genericMismatchLevel", r.genericMismatchLevel) && v.At(57) &&
          ElementList(v, "checkUnmatchedNumerics", r.checkUnmatchedNumerics)))
        return false;
    // Some sections hold several fields under one At: 59 has a number ahead of its list, and 73
    // has five numbers ahead of the dictionary levels. Section 72 spells out its text list because
    // its count is 16 bits wide, where TextList would use 32.
    if (!(v.At(58) &&
          CountedList(v, "privateAliases", r.privateAliases, Width::k16, kElementBytes + 2,
                      [&v](auto &a) { return v.Element("element", a.element) && v.U16("flags", a.value, kU16); }) &&
          v.At(59) && v.U16("exactSmallStringLength", r.exactSmallStringLength, kU16) &&
          ElementList(v, "exactSmallStrings", r.exactSmallStrings) && v.At(60) &&
          CountedList(v, "preferredOrder", r.preferredOrder, Width::k16, 2 * kElementBytes,
                      [&v](auto &p) { return ElementPair(v, p); }) &&
          v.At(61) && v.U32("combinedBitmap", r.combinedBitmap) && v.At(62) &&
          CountedList(v, "scoreWeights", r.scoreWeights, Width::k32, kElementBytes + 4,
                      [&v](auto &w) {
                          // The minimum of 10 is the element, the weight and the 2-byte count of
                          // an empty values list. An entry with three values takes 16 bytes.
                          return v.Element("element", w.element) && v.U16("weight", w.weight, kU16) &&
                                 U16List(v, "values", w.values);
                      }) &&
          v.At(63) &&
          CountedList(v, "combinedTags", r.combinedTags, Width::k32, kElementBytes + 4,
                      [&v](auto &t) {
                          // Also at least 10 bytes, but made of a 6-byte target and a 4-byte
                          // count. The sources are written out rather than passed to ElementList,
                          // which would use a 16-bit count and apply the limit kInitMaxElements.
                          return v.Element("target", t.target) &&
                                 CountedList(v, "sources", t.sources, Width::k32, kElementBytes,
                                             [&v](auto &e) { return v.Element("", e); });
                      }) &&
          v.At(64) && v.Text("skipChars", r.skipChars, kUnlimitedText) && v.At(65) &&
          ElementList(v, "abbreviations", r.abbreviations) && v.At(66) && ElementList(v, "skipWords", r.skipWords) &&
          v.At(67) && U16List(v, "objectOrder", r.objectOrder) && v.At(68) &&
          ElementList(v, "numericScoreAlways", r.numericScoreAlways) && v.At(69) &&
          ElementList(v, "countMappedChars", r.countMappedChars) && v.At(70) &&
          ElementList(v, "countUnmappedChars", r.countUnmappedChars) && v.At(71) &&
          ElementList(v, "inputBasedEquivs", r.inputBasedEquivs) && v.At(72) &&
          CountedList(v, "poBoxDescriptors", r.poBoxDescriptors, Width::k16, kTextBytes,
                      [&v](auto &t) { return v.Text("", t, kUnlimitedText); }) &&
          v.At(73) && v.U16("datastore", r.cache.datastore, kU16) &&
          v.U16("datastoreLevels", r.cache.datastoreLevels, kU16) && v.U16("sieveIndex", r.cache.sieveIndex, kU16) &&
          v.U16("morvaneIndex", r.cache.morvaneIndex, kU16) &&
          v.U16("morvaneDataArea", r.cache.morvaneDataArea, kU16) &&
          U16List(v, "dictionaryLevels", r.cache.dictionaryLevels)))
        return false;
    // Plain and fuzzy lists look alike in a record but differ on the wire by 2 bytes per entry.
    // Using the wrong helper for one of them would throw every later section out of step.
    if (!(v.At(74) && TextList(v, "searchStreetDesc", r.searchStreetDesc) && v.At(75) &&
          TextList(v, "postStreetDesc", r.postStreetDesc) && v.At(76) &&
          FuzzyList(v, "fuzzyStreetDesc", r.fuzzyStreetDesc) && v.At(77) &&
          TextList(v, "cleanStreetResources", r.cleanStreetResources) && v.At(78) &&
          TextList(v, "searchPremise", r.searchPremise) && v.At(79) && TextList(v, "postPremise", r.postPremise) &&
          v.At(80) && FuzzyList(v, "fuzzyPremise", r.fuzzyPremise) && v.At(81) &&
          TextList(v, "postPremiseSuffix", r.postPremiseSuffix) && v.At(82) &&
          FuzzyList(v, "fuzzyPremiseSuffix", r.fuzzyPremiseSuffix)))
        return false;
    // Sections 83 to 97 exist only for this country. For others the walk succeeds here, and the
    // next bytes are those of section 98.
    if (r.engineCountry != kInitCountryFRX) return true;
    // Plain and fuzzy lists alternate up to section 92; from 93 on, all are plain.
    return v.At(83) && TextList(v, "postLieuDit", r.postLieuDit) && v.At(84) &&
           FuzzyList(v, "fuzzyLieuDit", r.fuzzyLieuDit) && v.At(85) &&
           TextList(v, "postIndustrialArea", r.postIndustrialArea) && v.At(86) &&
           FuzzyList(v, "fuzzyIndustrialArea", r.fuzzyIndustrialArea) && v.At(87) &&
           TextList(v, "postNonPAF", r.postNonPAF) && v.At(88) && FuzzyList(v, "fuzzyNonPAF", r.fuzzyNonPAF) &&
           v.At(89) && TextList(v, "line2SubPremKeywords", r.line2SubPremKeywords) && v.At(90) &&
           FuzzyList(v, "fuzzyLine2SubPremKeywords", r.fuzzyLine2SubPremKeywords) && v.At(91) &&
           TextList(v, "line3SubPremKeywords", r.line3SubPremKeywords) && v.At(92) &&
           FuzzyList(v, "fuzzyLine3SubPremKeywords", r.fuzzyLine3SubPremKeywords) && v.At(93) &&
           TextList(v, "keywordsToExpand", r.keywordsToExpand) && v.At(94) &&
           TextList(v, "frenchPrepositionForms", r.frenchPrepositionForms) && v.At(95) &&
           TextList(v, "retentionExclusionWords", r.retentionExclusionWords) && v.At(96) &&
           TextList(v, "subPremOrdinals", r.subPremOrdinals) && v.At(97) &&
           TextList(v, "ordinalSuffixMappings", r.ordinalSuffixMappings);
}

// Sections 98 to 129.
template <class V, class R>
bool WalkCountrySections(V &v, R &r) {
    // In this part two kinds of number have a tighter limit than this one: the element index of
    // section 107 and the entries of section 111.
    constexpr uint32_t kU16 = UINT16_MAX;
    // Section 101 counts the titles; section 102 sends one gender per title.
    if (!(v.At(98) && TextList(v, "secInfoFull", r.secInfoFull) &&
          TextList(v, "secInfoComplete", r.secInfoComplete) && v.At(99) &&
          TextList(v, "careOfPrefixes", r.careOfPrefixes) && v.At(100) &&
          TextList(v, "streetPrepositions", r.streetPrepositions) && v.At(101) &&
          CountedList(v, "titles", r.titles, Width::k32, 2 * kTextBytes,
                      [&v](auto &t) { return v.Text("title", t.title, kUnlimitedText); }) &&
          v.At(102) &&
          EachEntry(v, "titles", r.titles, [&v](auto &t) { return v.Text("gender", t.gender, kUnlimitedText); }) &&
          v.At(103) && TextList(v, "namePostfixes", r.namePostfixes) && v.At(104) &&
          TextList(v, "surnamePrefixes", r.surnamePrefixes)))
        return false;
    // Section 111 bounds both sides of its list: at most kInitMaxRestrictOrder entries, each below
    // that same number, so that an entry can serve as an index from zero.
    if (!(v.At(105) && v.U16("scoreUnfiltered", r.scoreUnfiltered, kU16) && v.At(106) &&
          TextList(v, "streetFilters", r.streetFilters) && v.At(107) &&
          CountedList(v, "equivRules", r.equivRules, Width::k16, 4,
                      [&v](auto &rule) {
                          // A rule with no entries takes 4 bytes, its type and its count. Each
                          // entry adds two u16, so the inner minimum is 4 as well, and the inner
                          // count is checked on its own.
                          return v.U16("type", rule.type, kU16) &&
                                 CountedList(v, "entries", rule.entries, Width::k16, 4, [&v](auto &e) {
                                     // An element is sent here as one flat index instead of three
                                     // u16: object 1, level 2, item 3 becomes 52 + 26 + 3 = 81.
                                     // The limit is one less than kInitMaxElements because indexes
                                     // start at zero.
                                     return v.U16("elementIndex", e[0], kMaxElementIndex) &&
                                            v.U16("value", e[1], kU16);
                                 });
                      }) &&
          v.At(108) && ElementList(v, "strictSubitemAlias", r.strictSubitemAlias) && v.At(109) &&
          ElementList(v, "dontMask", r.dontMask) && v.At(110) &&
          CountedList(v, "restrictPos", r.restrictPos, Width::k16, 2 * kElementBytes + 8,
                      [&v](auto &p) {
                          // Two elements, three switches and a number make 12 + 8 = 20 bytes, the
                          // exact size of an entry.
                          return ElementPair(v, p) && v.U16("switch1", p.switches[0], kU16) &&
                                 v.U16("switch2", p.switches[1], kU16) && v.U16("switch3", p.switches[2], kU16) &&
                                 v.U16("number", p.number, kU16);
                      }) &&
          v.At(111) && U16List(v, "restrictPosOrder", r.restrictPosOrder, kInitMaxRestrictOrder - 1,
                               kInitMaxRestrictOrder) &&
          v.At(112) && ElementList(v, "checkSubItemOrder", r.checkSubItemOrder) && v.At(113) &&
          CountedList(v, "strictSingleEquivs", r.strictSingleEquivs, Width::k16, kElementBytes + 2,
                      [&v](auto &a) { return v.Element("element", a.element) && v.U16("value", a.value, kU16); }) &&
          v.At(114) && ElementList(v, "orgSpecial", r.orgSpecial) && v.At(115) &&
          ElementList(v, "subItemDistance", r.subItemDistance) && v.At(116) &&
          ElementList(v, "dontScorePoorLeaf", r.dontScorePoorLeaf)))
        return false;
    // Entries in sections 117 to 121 have no texts or inner lists, so each minimum is the full
    // entry size and must follow any change to the fields.
    if (!(v.At(117) &&
          CountedList(v, "textInsertions", r.textInsertions, Width::k16, 3 * kElementBytes + 4,
                      [&v](auto &t) {
                          // Three elements and two numbers: 18 + 4 = 22 bytes.
                          return v.Element("element1", t.elements[0]) && v.Element("element2", t.elements[1]) &&
                                 v.Element("element3", t.elements[2]) && v.U16("number1", t.numbers[0], kU16) &&
                                 v.U16("number2", t.numbers[1], kU16);
                      }) &&
          v.At(118) &&
          CountedList(v, "conflictOverrides", r.conflictOverrides, Width::k16, 2 + 2 * kElementBytes,
                      [&v](auto &c) { return v.U16("number", c.number, kU16) && ElementPair(v, c); }) &&
          v.At(119) &&
          CountedList(v, "retainUnused", r.retainUnused, Width::k16, 2 + 3 * kElementBytes + 8,
                      [&v](auto &u) {
                          // The third element stands between number2 and number3, apart from the
                          // pair. The sum is 2 + 12 + 4 + 6 + 4 = 28 bytes, the same as the
                          // minimum above. The side is the walk's one signed number.
                          return v.I16("side", u.side) && ElementPair(v, u) && v.U16("number1", u.number1, kU16) &&
                                 v.U16("number2", u.number2, kU16) && v.Element("third", u.third) &&
                                 v.U32("number3", u.number3);
                      }) &&
          v.At(120) && ElementList(v, "scoreContinue", r.scoreContinue) && v.At(121) &&
          CountedList(v, "sortReverse", r.sortReverse, Width::k16, 2 * kElementBytes,
                      [&v](auto &p) { return ElementPair(v, p); }) &&
          v.At(122) && v.U16("postcodeAsPlace", r.postcodeAsPlace, kU16) && v.At(123) &&
          v.U16("allowNullMatches", r.allowNullMatches, kU16) && v.At(124) &&
          v.U16("forcePartialEval", r.forcePartialEval, kU16)))
        return false;
    // For other countries At is not called either, so the reported section passes from 124
    // straight to a later one that is present.
    if (r.engineCountry == kInitCountryFRX &&
        !(v.At(125) && v.U16("townCheckedThreshold", r.townCheckedThreshold, kU16) && v.At(126) &&
          v.U16("minStreetScoreClose", r.minStreetScoreClose, kU16) && v.At(127) &&
          v.U16("minStreetScoreExact", r.minStreetScoreExact, kU16)))
        return false;
    // Needs both the country from section 2 and a nonzero certification from section 20. If either
    // fails the test, nothing of section 128 is on the wire, not even zeros.
    if (r.engineCountry == kInitCountryUSA && r.certification != 0) {
        static constexpr const char *kUsaNames[] = {
            "cacheLevelCode", "DPV",          "LLK",           "CompatibilityFormatting", "CASSTest",
            "GenericInfo",    "AbbreviateCity", "HandleExceptions", "DPVCheck"};
        // The loop below indexes the names by the size of the values array, so a shorter table
        // would be read past its end. The assertion ties the two together: nine names for nine
        // values, 18 bytes in all.
        static_assert(std::size(kUsaNames) == std::tuple_size_v<decltype(InitUsaBlock::values)>);
        if (!v.At(128)) return false;
        for (size_t i = 0; i < r.usa.values.size(); ++i)
            if (!v.U16(kUsaNames[i], r.usa.values[i], kU16)) return false;
        if (!v.Text("DPVLibName", r.usa.dpvLibName, kUnlimitedText)) return false;
    }
    // This list must stay last. It has no count and a decoder reads texts until the body ends, so
    // any field placed after it would be taken for another text.
    return v.At(129) && v.TextsToEnd("equivalences", r.equivalences);
}

// The parts must run in this order, both for the wire and because the later two test
// engineCountry, which the first one visits.
template <class V, class R>
bool WalkInitialiseSections(V &v, R &r) {
    return WalkSearchSections(v, r) && WalkScanAndWordSections(v, r) && WalkCountrySections(v, r);
}

}  // namespace kt::vrc::initbody
