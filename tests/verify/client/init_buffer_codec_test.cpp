// The initialise body codec: bodies worked out by hand byte by byte (GBR
// batch with the default stage, a searched suppression set, FRX and USA
// with their own sections), round trips of records that fill every field,
// truncation at every byte, the engine's limits refused by the decoder and
// the encoder alike, counts that do not fit their field, the send buffer
// failing to grow, the field dump, and the replay of the fuzz target's
// seed corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_init_buffer_fuzz_driver.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace init_buffer_codec_test {

using kt::vrc::InitElement;
using kt::vrc::InitialiseRecord;
using kt::vrc::InitRule;
using kt::vrc::InitStage;
using Bytes = std::vector<uint8_t>;

// ---- Hex and hand-worked pieces ---------------------------------------------

Bytes CodecHex(std::string_view hex) {
    // Blanks are dropped first, so the pieces can be grouped by field for reading. Digits are then
    // taken in pairs, and a single digit left at the end is ignored.
    Bytes out;
    std::string digits;
    for (const char c : hex)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Repeats the text n times; n of 0 gives an empty text, which the tables use for lists without
// entries.
std::string CodecRepeat(const std::string &hex, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += hex;
    return out;
}

// n as u16 or u32 hex, little-endian.
std::string CodecLE(uint32_t n, size_t bytes) {
    // Writes the lowest byte first and drops the bytes above the width asked for: 624 is 0x0270,
    // so two bytes give "7002".
    std::string out;
    char pair[3];
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", (n >> (8 * i)) & 0xff);
        out += pair;
    }
    return out;
}

// The bytes of a body by the first section of each piece, in wire order.
using Pieces = std::map<uint32_t, std::string>;

// The map iterates by ascending section number, and that alone puts the pieces in wire order. A
// piece may hold several sections under the number of its first one, so the sections it covers
// must not also have keys of their own, or their bytes would appear twice.
Bytes CodecBody(const Pieces &pieces) {
    Bytes out;
    for (const auto &[section, hex] : pieces) {
        const Bytes piece = CodecHex(hex);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

// The code of the rules "S11A" and "S11m" as the rule compiler gives it.
const InitRule kRuleS11A = {0x03, 0x00, 0x00, 0xff, 0x09};
const InitRule kRuleS11m = {0x03, 0x00, 0x00, 0xff, 0x00};

// Sections 16 to 31: flags 0x80000, threshold 500, T, V 0, Certification,
// AMASTest 0, associations 2 and 1, care-of 1, preferred 0, adjust 0,
// prioritise 1, high resolution 0, place and token scan 1, tolerance 2.
std::string CodecBlock(uint32_t stages, uint16_t certification) {
    // The fields add up to 42 bytes, with the threshold at offset 4 and the stage count at offset
    // 8; the truncation cases count on these offsets. Numbers are little-endian, so 500, which is
    // 0x1F4, is written F4010000. The stage count must agree with the number of stages in the
    // piece for section 45.
    return "00000800 F4010000 " + CodecLE(stages, 4) + " 00000000 " + CodecLE(certification, 2) +
           " 0000 0200 0100 0100 0000 00000000 0100 0000 0100 0100 0200";
}

// Section 45 with V 0 and n empty stages.
std::string CodecEmptyStages(size_t n) { return CodecRepeat("00", 8 * n) + CodecRepeat("0000", n); }

// GBR batch, certified, with the default stage, no suppression set, one
// rule, the secondary information of "F,N,LEVEL,LVL" and two equivalences.
InitialiseRecord GbrRecord() {
    // The base record of most tests here: the cases copy it and change a few fields. A change to
    // it needs the same change in GbrPieces, and also moves the cut positions and dump lines that
    // other tests spell out.
    InitialiseRecord r;
    r.countryCode = "GBR";
    r.engineCountry = 9;
    r.cleaningAction = 3;
    r.itemCount = 5;
    r.itemSubCount = 9;
    r.ruleEval = 1;
    // The body has a fixed number of result rules, 14 for this country, and no count in front of
    // them. The 13 rules left empty are still sent, each as a zero length.
    r.resultRules.resize(kt::vrc::kInitResultRules);
    r.resultRules[0] = kRuleS11A;
    r.dataRangeItems = "AB";
    r.searchFlags = 0x80000;
    r.threshold = 500;
    r.certification = 1;
    r.numberAssociation = 2;
    r.streetAssociation = 1;
    r.formatCareOf = 1;
    r.prioritisePostcode = 1;
    r.placeScan = 1;
    r.tokenScore = 1;
    r.namesTolerance = 2;
    r.rangeRetention = 1;
    InitStage stage;
    stage.engine = "SVi";
    stage.terms = "A";
    stage.termFilter = "DEF:NF";
    stage.editDistance = "DEF:0";
    stage.necessaryTerms = "NULL";
    stage.termsNotPresent = "NULL";
    stage.minTerms = "1";
    stage.stoppingConfidence = "0";
    stage.stopAt = kRuleS11m;
    r.stages = {stage};
    r.secInfoFull = {"FNLEVEL"};
    r.secInfoComplete = {"0  LEVEL", "0  LVL"};
    r.equivalences = {"B", "A"};
    return r;
}

// Gives the bytes for GbrRecord, written without the encoder so that the two can disagree. The
// first piece is 14 bytes: the code with its NUL, then five 16-bit fields for sections 2 to 6. The
// last of these is the number of sets, and as it is 0, sections 7 to 9 are absent.
Pieces GbrPieces() {
    Pieces p = {
        {1, "47425200 0900 0300 0000 0000 0000"},  // "GBR", 9, action 3, 0, batch, S 0
        {10, "0500"},
        {11, "0900"},
        {12, "0100"},
        {13, "0500 030000FF09" + CodecRepeat("0000", 13)},
        {14, "414200"},
        {15, "00"},
        {16, CodecBlock(1, 1)},
        {32, "0100"},
        // The default stage: "SVi" "A" "DEF:NF" "DEF:0" "NULL" "NULL" "1" "0", S11m.
        {45, "53566900 4100 4445463A4E4600 4445463A3000 4E554C4C00 4E554C4C00 3100 3000 0500 030000FF00"},
        {59, "0000 0000"},
        {64, "00"},
        {73, CodecRepeat("0000", 6)},
        {98, "01000000 464E4C4556454C00 02000000 3020204C4556454C00 3020204C564C00"},
        {129, "4200 4100"},
    };
    // Zero values and empty lists with a u16 or u32 count.
    for (uint32_t s : {33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 57,
                       58, 60, 65, 66, 67, 68, 69, 70, 71, 72, 105, 107, 108, 109, 110, 111, 112, 113, 114, 115,
                       116, 117, 118, 119, 120, 121, 122, 123, 124})
        p[s] = "0000";
    // These sections take four zero bytes where those above take two. The assignment would
    // overwrite a piece written out earlier, so a section given real content above must stay out
    // of both lists.
    for (uint32_t s : {36, 56, 61, 62, 63, 74, 75, 76, 77, 78, 79, 80, 81, 82, 99, 100, 101, 103, 104, 106})
        p[s] = "00000000";
    return p;
}

// The same body told twice, as a record and as bytes. Both halves must be changed together,
// because the test compares the encoder's output for one with the other.
struct HandCase {
    const char *name;
    InitialiseRecord record;
    Pieces pieces;
};

// The order of the cases matters: the dump test takes the second one by index, and the seed corpus
// writer pairs the cases with its file names by position. New cases belong at the end.
std::vector<HandCase> HandCases() {
    std::vector<HandCase> cases;
    cases.push_back({"GBR batch, default stage", GbrRecord(), GbrPieces()});
    {
        // One set makes the count in section 6 equal to 1, and with it sections 7 to 9 appear: the
        // allow value, the set itself and the dates.
        HandCase c{"GBR with a searched suppression set", GbrRecord(), GbrPieces()};
        c.record.suppressAllow = 7;
        c.record.sets = {{"SUPP", "", 2, {kRuleS11A}}};
        c.record.dates = {31, 12, 2023, 1, 2, 3};
        c.pieces[1] = "47425200 0900 0300 0000 0000 0100";
        c.pieces[7] = "07000000";
        c.pieces[8] = "5355505000 00 0200 0100 0500 030000FF09";
        // Six 16-bit numbers in the order of the record's dates. The year 2023 is 0x07E7 and so
        // appears as E707.
        c.pieces[9] = "1F00 0C00 E707 0100 0200 0300";
        cases.push_back(c);
    }
    {
        HandCase c{"FRX: 19 rules, sections 83 to 97 and 125 to 127", GbrRecord(), GbrPieces()};
        c.record.countryCode = "FRX";
        c.record.engineCountry = kt::vrc::kInitCountryFRX;
        // FRX has 19 result rules instead of 14, so the piece for section 13 ends with 18 empty
        // rules after the first one.
        c.record.resultRules.resize(kt::vrc::kInitResultRulesFRX);
        c.record.postLieuDit = {"LD"};
        c.record.fuzzyLieuDit = {{"LD", 2}};
        c.record.townCheckedThreshold = 1;
        c.record.minStreetScoreClose = 2;
        c.record.minStreetScoreExact = 3;
        c.pieces[1] = "46525800 0800 0300 0000 0000 0000";
        c.pieces[13] = "0500 030000FF09" + CodecRepeat("0000", 18);
        c.pieces[83] = "01000000 4C4400";
        c.pieces[84] = "01000000 4C4400 0200";
        // The remaining thirteen FRX lists are empty but still sent, each as a 32-bit count of 0.
        for (uint32_t s = 85; s <= 97; ++s) c.pieces[s] = "00000000";
        c.pieces[125] = "0100 0200 0300";
        cases.push_back(c);
    }
    {
        HandCase c{"USA certified: section 128 with the defaults", GbrRecord(), GbrPieces()};
        c.record.countryCode = "USA";
        c.record.engineCountry = kt::vrc::kInitCountryUSA;
        // Nine 16-bit values followed by the library name with its NUL. Section 128 needs both
        // this country and certification, which the base record already sets to 1.
        c.record.usa = {{1, 0, 0, 0, 0, 1, 0, 1, 1}, "dpv7.dll"};
        c.pieces[1] = "55534100 0E00 0300 0000 0000 0000";
        c.pieces[128] = "0100 0000 0000 0000 0000 0100 0000 0100 0100 6470 7637 2E64 6C6C 00";
        cases.push_back(c);
    }
    {
        // What the record holds for absent sections is not sent.
        HandCase c{"USA not certified: no section 128, no FRX lists", GbrRecord(), GbrPieces()};
        // The record is filled on purpose with values whose sections this body lacks: no
        // certification, no FRX and no set. The expected bytes hold none of them. The round trip
        // still succeeds because the dump leaves absent sections out too; otherwise the decoded
        // record could not match.
        c.record.countryCode = "USA";
        c.record.engineCountry = kt::vrc::kInitCountryUSA;
        c.record.certification = 0;
        c.record.usa = {{1, 0, 0, 0, 0, 1, 0, 1, 1}, "dpv7.dll"};
        c.record.postLieuDit = {"LD"};
        c.record.townCheckedThreshold = 1;
        c.record.suppressAllow = 7;
        c.record.dates = {31, 12, 2023, 1, 2, 3};
        c.pieces[1] = "55534100 0E00 0300 0000 0000 0000";
        c.pieces[16] = CodecBlock(1, 0);
        cases.push_back(c);
    }
    return cases;
}

// A record with every field filled, for the engine country given.
InitialiseRecord RichRecord(const char *code, uint16_t engineCountry, uint16_t certification) {
    // Fields are set without regard to the country, so the same record shows what is sent and what
    // is held back for each one. Several values sit exactly at a limit the encoder checks, such as
    // 624 items and 3120 sub-items, and raising them would make the encoder refuse the record.
    InitialiseRecord r;
    r.countryCode = code;
    r.engineCountry = engineCountry;
    r.cleaningAction = 2;
    r.enhancePartSpent = 1;
    r.interactive = 1;
    // Four different bytes, so that reading them in the wrong order would give another value.
    r.suppressAllow = 0x01020304;
    r.sets = {{"SUPP", "SUB.DAT", 0x1234, {kRuleS11A, {}, {1, 2, 3}}}};
    r.dates = {1, 2, 2024, 30, 6, 1};
    r.itemCount = 624;
    r.itemSubCount = 3120;
    r.ruleEval = 2;
    r.resultRules.resize(engineCountry == kt::vrc::kInitCountryFRX ? 19 : 14);
    // Round brackets are needed here: they give i % 4 bytes of value i, where braces would list
    // two bytes. The lengths run through 0 to 3, so rule 4 is empty and rule 7 is 07 07 07, and
    // empty rules stand between filled ones.
    for (size_t i = 0; i < r.resultRules.size(); ++i) r.resultRules[i] = InitRule(i % 4, static_cast<uint8_t>(i));
    r.dataRangeItems = "PN";
    r.rangeItems = "PNS";
    r.searchFlags = 0x00180000;
    r.threshold = 450;
    r.certification = certification;
    r.amasTest = 1;
    // From here to namesTolerance, neighbouring fields hold different values, so a decoder that
    // mixes up two of them produces a different dump.
    r.numberAssociation = 2;
    r.streetAssociation = 3;
    r.formatCareOf = 4;
    r.preferredAddress = 2;
    r.adjustScore = 0xf;
    r.prioritisePostcode = 5;
    r.highResPostcode = 6;
    r.placeScan = 7;
    r.tokenScore = 8;
    r.namesTolerance = 9;
    r.rangeRetention = 1;
    r.sieveScoreGeneric = 70;
    r.itemConstraints = {KTCDFItemConstraint{1, 2, 3, 0xff, 4, {5, 6, 7, 8}, 9}};
    r.mistakeChecks = {KTCDFMistakeCheck{1, 0, 2, 0xff, 3, {1, 0, 0, 0x80}}};
    r.rangeMatching = 5;
    r.itemOrder = {{1, 0, 2, 0xffff, 0x80000001}, {3, 1, 0, 1, 0}};
    // Twelve characters is the longest construct text that is accepted.
    r.outOfOrder = {{{1, 0, 0}, {2, 0, 1}, 1, "123456789012"}};
    r.postcodeElems = {{0, 0, 0}, {0, 0, 1}};
    r.organisationElems = {{1, 0, 0}};
    r.premiseElems = {{2, 0, 0xffff}};
    r.placeElems = {{4, 0xffff, 0xffff}};
    r.poBoxElems = {{5, 0, 0}};
    r.streetElems = {{3, 0, 0}, {3, 0, 1}, {3, 1, 0}};
    r.scriptVars = {"V1=A", ""};
    r.stages.resize(2);
    for (size_t i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        // Each text joins a letter or digit with the stage number, so no two texts of the stages
        // are equal and a shifted field is visible. The first stage has a stop rule and the second
        // an empty one.
        r.stages[i] = {"E" + n, "T" + n, "F" + n, "D" + n, "N" + n, "P" + n, "1" + n, "9" + n, i == 0 ? kRuleS11m : InitRule{}};
    }
    r.textualElements = {{3, 0, 0}};
    r.noPartialScanElements = {{3, 0, 1}};
    r.scanStopwords = {{{3, 0, 0}, 2, "THE"}};
    r.dontScore = {{6, 0, 0}};
    r.dontScoreStreet = {{6, 0, 1}};
    r.dontScorePartialPremise = {{6, 0, 2}};
    r.dontScorePartialStreet = {{6, 0, 3}};
    r.dontScorePartialPlace = {{6, 0, 4}};
    r.premMismatchDontHitScore = {{6, 0, 5}};
    r.genericMismatchDontCount = {{6, 0, 6}};
    r.genericMismatchLevel = 3;
    r.checkUnmatchedNumerics = {{2, 0, 0}};
    r.privateAliases = {{{4, 0, 0}, 1}};
    r.exactSmallStringLength = 3;
    r.exactSmallStrings = {{3, 0, 0}};
    r.preferredOrder = {{{3, 0, 0}, {4, 0, 0}}};
    r.combinedBitmap = 0x0f;
    // Lists inside lists are given once with entries and once empty, since the inner count must be
    // sent in both cases.
    r.scoreWeights = {{{3, 0, 0}, 50, {1, 2, 3}}, {{4, 0, 0}, 20, {}}};
    r.combinedTags = {{{3, 0, 0}, {{3, 0, 1}, {3, 0, 2}}}};
    r.skipChars = "-'";
    r.abbreviations = {{3, 0, 2}};
    r.skipWords = {{3, 0, 3}};
    r.objectOrder = {3, 4, 2};
    r.numericScoreAlways = {{2, 0, 0}, {2, 0, 0xffff}};
    r.countMappedChars = {{3, 0, 0}};
    r.countUnmappedChars = {{3, 0, 1}};
    r.inputBasedEquivs = {{4, 0, 0}};
    r.poBoxDescriptors = {"PO BOX", "LOCKED BAG"};
    r.cache = {1, 2, 3, 4, 5, {0xffff, 2}};
    r.searchStreetDesc = {"ROAD", "RD"};
    r.postStreetDesc = {"STREET"};
    r.fuzzyStreetDesc = {{"AVENUE", 1}, {"AVE", 0}};
    r.cleanStreetResources = {"X"};
    r.searchPremise = {"FLAT"};
    r.postPremise = {"UNIT"};
    r.fuzzyPremise = {{"APARTMENT", 2}};
    r.postPremiseSuffix = {"A"};
    r.fuzzyPremiseSuffix = {{"BIS", 1}};
    r.postLieuDit = {"LIEU"};
    r.fuzzyLieuDit = {{"LIEU DIT", 2}};
    r.postIndustrialArea = {"ZI"};
    r.fuzzyIndustrialArea = {{"ZONE", 1}};
    r.postNonPAF = {"NP"};
    r.fuzzyNonPAF = {{"NONPAF", 1}};
    r.line2SubPremKeywords = {"BAT*"};
    r.fuzzyLine2SubPremKeywords = {{"BATIMENT", 2}};
    r.line3SubPremKeywords = {"RES"};
    r.fuzzyLine3SubPremKeywords = {{"RESIDENCE", 2}};
    r.keywordsToExpand = {"ST"};
    r.frenchPrepositionForms = {"DU"};
    r.retentionExclusionWords = {"CEDEX"};
    r.subPremOrdinals = {"1ER"};
    r.ordinalSuffixMappings = {"E=EME"};
    r.secInfoFull = {"FNLEVEL"};
    r.secInfoComplete = {"0  LEVEL", "0  LVL"};
    r.careOfPrefixes = {"C/O"};
    r.streetPrepositions = {"DE"};
    r.titles = {{"MR", "M"}, {"MRS", "F"}};
    r.namePostfixes = {"JR"};
    r.surnamePrefixes = {"VAN"};
    r.scoreUnfiltered = 1;
    r.streetFilters = {"RUE"};
    // Index 623 is the highest accepted, one below the 624 items. The second rule has no elements
    // at all.
    r.equivRules = {{1, {{3 * 52 + 1, 5}, {623, 1}}}, {2, {}}};
    r.strictSubitemAlias = {{3, 0, 0}};
    r.dontMask = {{1, 0, 0}};
    r.restrictPos = {{{3, 0, 0}, {4, 0, 0}, {1, 0, 1}, 2}};
    // The value 11 is the highest position accepted, and it is placed between smaller ones to show
    // that the order is kept as given.
    r.restrictPosOrder = {0, 11, 5};
    r.checkSubItemOrder = {{2, 0, 1}};
    r.strictSingleEquivs = {{{3, 0, 0}, 7}};
    r.orgSpecial = {{1, 0, 0}};
    r.subItemDistance = {{2, 0, 0}};
    r.dontScorePoorLeaf = {{4, 0, 0}};
    kt::vrc::InitTextInsertion insertion;
    insertion.elements = {InitElement{1, 0, 0}, InitElement{2, 0, 0}, InitElement{3, 0, 0}};
    insertion.numbers = {4, 5};
    r.textInsertions = {insertion};
    r.conflictOverrides = {{9, {3, 0, 0}, {4, 0, 0}}};
    // A negative number and one with its top bit set check that neither the sign nor the high bit
    // is lost on the way.
    r.retainUnused = {{-1, {2, 0, 0}, {3, 0, 0}, 1, 2, {4, 0, 0}, 0xdeadbeef}};
    r.scoreContinue = {{3, 0, 0}};
    r.sortReverse = {{{2, 0, 0}, {2, 0, 1}}};
    r.postcodeAsPlace = 1;
    r.allowNullMatches = 1;
    r.forcePartialEval = 1;
    r.townCheckedThreshold = 60;
    r.minStreetScoreClose = 70;
    r.minStreetScoreExact = 80;
    r.usa = {{2, 1, 1, 0, 1, 1, 0, 1, 1}, "dpv7.dll"};
    // The empty text in the middle is sent as a lone NUL and has to come back as an entry of its
    // own, not as the end of the list.
    r.equivalences = {"ROAD=RD", "", "STREET=ST"};
    return r;
}

// Has no expected bytes, unlike HandCase; such a record is checked by its round trip, its dump and
// its truncated bodies.
struct RichCase {
    const char *name;
    InitialiseRecord record;
};

// All three are certified, so the GBR and FRX records show that certification alone does not bring
// in section 128.
std::vector<RichCase> RichCases() {
    return {{"rich GBR", RichRecord("GBR", 9, 1)},
            {"rich FRX", RichRecord("FRX", kt::vrc::kInitCountryFRX, 1)},
            {"rich USA certified", RichRecord("USA", kt::vrc::kInitCountryUSA, 1)}};
}

// ---- Fixture ------------------------------------------------------------------

class InitBodyCodecTest : public kt::test::KernelTest {
protected:
    // The body of the record; the test fails unless the encoder answers 0.
    static Bytes Encode(const InitialiseRecord &record) {
        // The buffer lives only in this function, so the bytes up to its write position are copied
        // out before it goes. A failed encode is reported with the newest error text, and the test
        // then continues with whatever was written.
        kt::vrc::SendBuffer buffer;
        const StatusCode status = kt::vrc::EncodeInitialiseBody(record, buffer);
        EXPECT_EQ(status, KT_OK) << kt::test::NewestErrorTexts(1);
        return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
    }
    static bool Decode(const Bytes &body, InitialiseRecord &record, uint32_t *failedSection = nullptr) {
        return kt::vrc::DecodeInitialiseBody(body.data(), body.size(), record, failedSection);
    }
    // Decodes to exactly the body's end, dumps as the record does and
    // re-encodes the same bytes.
    static void ExpectRoundTrip(const InitialiseRecord &record, const Bytes &body) {
        // The assertion leaves only this helper when decoding fails, not the calling test, so a
        // loop over cases goes on with the next one.
        InitialiseRecord decoded;
        uint32_t failed = 0;
        ASSERT_TRUE(Decode(body, decoded, &failed)) << "failed in section " << failed;
        // Records are compared through their dumps, which tells the reader which field differs and
        // passes over sections the body does not have. Encoding the decoded record again then
        // checks it against the bytes themselves.
        EXPECT_EQ(kt::vrc::DumpInitialiseRecord(decoded), kt::vrc::DumpInitialiseRecord(record));
        EXPECT_EQ(Encode(decoded), body);
    }
};

// ---- Bytes worked out by hand -------------------------------------------------

TEST_F(InitBodyCodecTest, BodiesWorkedOutByHandEncodeAndDecode) {
    // A round trip alone would miss a mistake that encoder and decoder share, such as two fields
    // swapped in both. Comparing with bytes written by hand catches it.
    for (const HandCase &c : HandCases()) {
        SCOPED_TRACE(c.name);
        const Bytes expected = CodecBody(c.pieces);
        EXPECT_EQ(Encode(c.record), expected);
        ExpectRoundTrip(c.record, expected);
    }
}

TEST_F(InitBodyCodecTest, RecordsWithEveryFieldRoundTripAndSendOnlyTheirCountrysSections) {
    // Sections sent only for FRX (83 to 97, 125 to 127) or USA certified (128).
    const auto has = [](const std::string &dump, const char *prefix) {
        // The newline in front ties the match to the start of a line, so "83 " cannot be found
        // inside a longer number. The very first line of a dump can't be matched this way.
        return dump.find(std::string("\n") + prefix) != std::string::npos;
    };
    for (const RichCase &c : RichCases()) {
        SCOPED_TRACE(c.name);
        const Bytes body = Encode(c.record);
        ExpectRoundTrip(c.record, body);
        const std::string dump = kt::vrc::DumpInitialiseRecord(c.record);
        const bool frx = c.record.engineCountry == kt::vrc::kInitCountryFRX;
        const bool usa = c.record.engineCountry == kt::vrc::kInitCountryUSA;
        EXPECT_EQ(has(dump, "83 postLieuDit.count 1\n"), frx);
        EXPECT_EQ(has(dump, "97 ordinalSuffixMappings[0] \"E=EME\"\n"), frx);
        EXPECT_EQ(has(dump, "127 minStreetScoreExact 80\n"), frx);
        EXPECT_EQ(has(dump, "128 DPVLibName \"dpv7.dll\"\n"), usa);
        EXPECT_EQ(has(dump, "13 resultRules[18] "), frx);
    }
}

// ---- Truncation and bad input ---------------------------------------------------

TEST_F(InitBodyCodecTest, EveryShorterBodyFailsCleanlyExceptAtAnEquivalenceTextBoundary) {
    // Both groups are used: the small hand-worked bodies and the large ones, whose filled lists
    // give cuts inside nested entries.
    std::vector<std::pair<std::string, InitialiseRecord>> records;
    for (const HandCase &c : HandCases()) records.emplace_back(c.name, c.record);
    for (const RichCase &c : RichCases()) records.emplace_back(c.name, c.record);
    for (const auto &[name, record] : records) {
        SCOPED_TRACE(name);
        const Bytes body = Encode(record);
        // Section 129 runs to the end: a body cut after a whole equivalence
        // text is a shorter list of them.
        std::vector<size_t> boundaries;
        // The start of section 129 is found by going back from the end, as each text takes its
        // length plus one NUL. For "B" and "A" that is 4 bytes, so a body of length L may be cut
        // at L - 4, which leaves no equivalences, or at L - 2, which leaves one.
        size_t start129 = body.size();
        for (const std::string &text : record.equivalences) start129 -= text.size() + 1;
        boundaries.push_back(start129);
        for (const std::string &text : record.equivalences) boundaries.push_back(boundaries.back() + text.size() + 1);
        uint32_t lastFailed = 1;
        for (size_t cut = 0; cut < body.size(); ++cut) {
            const Bytes shorter(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
            InitialiseRecord decoded;
            uint32_t failed = 0;
            const bool ok = Decode(shorter, decoded, &failed);
            const bool boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
            // Checks both directions: a cut at a boundary must decode, and any other cut must
            // fail.
            ASSERT_EQ(ok, boundary) << "cut " << cut << " failed in " << failed;
            if (ok) continue;
            // A longer body never fails earlier than a shorter one.
            ASSERT_GE(failed, lastFailed) << "cut " << cut;
            ASSERT_LE(failed, 129u) << "cut " << cut;
            lastFailed = failed;
        }
    }
}

TEST_F(InitBodyCodecTest, ACutBodyNamesTheSectionItEndsIn) {
    const struct {
        size_t cut;
        uint32_t section;
    } cases[] = {
        {0, 1}, {3, 1},    // "GBR" without its NUL
        {11, 5}, {12, 6},  // half of the interactive flag; before S
        {14, 10},          // sections 7 to 9 absent: N next
        {20, 13},          // no room for the 14 rule lengths
        {22, 13},          // the first rule's length read, its code cut
        {54, 14},          // all 14 rules read, "AB" cut
        {57, 16},          // the 42-byte block begins
        {61, 17},          // threshold at block offset 4
        {66, 18},          // inside T at block offset 8
        {99, 32},          // just after the block
    };
    // The cuts follow from the piece sizes: 14 bytes for sections 1 to 6 and 6 for sections 10 to
    // 12 put the result rules at 20. These take 14 lengths and one code of 5 bytes, 33 in all, so
    // "AB" starts at 53, the empty text at 56 and the block at 57. The block ends at 57 + 42 = 99.
    const Bytes body = CodecBody(GbrPieces());
    for (const auto &c : cases) {
        InitialiseRecord decoded;
        uint32_t failed = 0;
        EXPECT_FALSE(Decode(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(c.cut)), decoded, &failed));
        EXPECT_EQ(failed, c.section) << "cut " << c.cut;
    }
    InitialiseRecord decoded;
    uint32_t failed = 0;
    // A null pointer with length 0 is treated as an empty body and fails in section 1, just like
    // the cut at 0 above.
    EXPECT_FALSE(kt::vrc::DecodeInitialiseBody(nullptr, 0, decoded, &failed));
    EXPECT_EQ(failed, 1u);
}

// Each row replaces the pieces of sections of the hand-worked GBR body:
// with the values at the engine's limit the body decodes, one beyond it is
// refused in the section named.
TEST_F(InitBodyCodecTest, DecoderRefusesWhatTheEngineCannotHold) {
    // A 16-bit count followed by six bytes for each element: code, level and tag.
    const auto elements = [](size_t n) { return CodecLE(static_cast<uint32_t>(n), 2) + CodecRepeat("000000000000", n); };
    // One entry: the count, two elements of six bytes, a 16-bit number and then the text with its
    // NUL. Only the text length varies.
    const auto construct = [](size_t length) {
        return "0100" + CodecRepeat("0000", 6) + "0000" + CodecRepeat("41", length) + "00";
    };
    const struct {
        const char *name;
        uint32_t section;
        // Pieces to put in place of those of the GBR body. Empty braces leave that body as it is,
        // for rows where it already stands for the good case. The stage rows replace two pieces at
        // once, because the count in the block and the stages themselves must agree.
        Pieces atLimit, beyond;
    } cases[] = {
        {"N items", 10, {{10, "7002"}}, {{10, "7102"}}},
        {"M items with sub-items", 11, {{11, "300C"}}, {{11, "310C"}}},
        {"T stages", 18, {{16, CodecBlock(20, 1)}, {45, CodecEmptyStages(20)}},
         {{16, CodecBlock(21, 1)}, {45, CodecEmptyStages(21)}}},
        {"out-of-order construct text", 38, {{38, construct(12)}}, {{38, construct(13)}}},
        {"premise element list", 41, {{41, elements(624)}}, {{41, elements(625)}}},
        {"equivalence rule element index", 107, {{107, "0100 0100 0100 6F02 0000"}},
         {{107, "0100 0100 0100 7002 0000"}}},
        {"restricted position order count", 111, {{111, "0C00" + CodecRepeat("0000", 12)}},
         {{111, "0D00" + CodecRepeat("0000", 13)}}},
        {"restricted position order entry", 111, {{111, "0100 0B00"}}, {{111, "0100 0C00"}}},
        // Counts whose entries cannot fit in the bytes left: refused before
        // anything is sized by them.
        {"text list count", 74, {{74, "00000000"}}, {{74, "FFFFFFFF"}}},
        {"score weight count", 62, {{62, "00000000"}}, {{62, "FFFFFFFF"}}},
        {"set count", 6, {}, {{1, "47425200 0900 0300 0000 0000 FFFF"}}},
        {"stopword count", 48, {}, {{48, "FFFF"}}},
        // Bytes after the last whole text.
        {"text without its NUL at the end", 129, {{129, "4200 4100 00"}}, {{129, "4200 4100 41"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool beyond : {false, true}) {
            // The pieces are built anew for both halves of a row, so nothing from the good body is
            // left in the refused one.
            Pieces pieces = GbrPieces();
            for (const auto &[section, hex] : beyond ? c.beyond : c.atLimit) pieces[section] = hex;
            InitialiseRecord decoded;
            uint32_t failed = 0;
            EXPECT_EQ(Decode(CodecBody(pieces), decoded, &failed), !beyond) << "failed in " << failed;
            if (beyond) {
                EXPECT_EQ(failed, c.section);
            }
        }
    }
}

// ---- Encoder refusals -------------------------------------------------------------

TEST_F(InitBodyCodecTest, EncoderRefusesCountsTheirFieldOrTheEngineCannotHold) {
    using Change = std::function<void(InitialiseRecord &)>;
    // Two kinds of limit are mixed here. Some are the engine's own, such as 624 items; the others
    // come from the width of the field, where 65535 entries fit a 16-bit count and 65536 do not.
    // The result rules need no change for the good case, as the base record already has the exact
    // number.
    const struct {
        const char *name;
        uint32_t section;
        Change atLimit, beyond;
        const char *reason;
    } cases[] = {
        {"searched sets", 6, [](auto &r) { r.sets.resize(1); }, [](auto &r) { r.sets.resize(2); },
         "sets count 2 is more than the engine's 1"},
        {"rules of a set", 8, [](auto &r) { r.sets.resize(1), r.sets[0].rules.resize(32); },
         [](auto &r) { r.sets.resize(1), r.sets[0].rules.resize(33); }, "rules count 33 is more than the engine's 32"},
        {"N", 10, [](auto &r) { r.itemCount = 624; }, [](auto &r) { r.itemCount = 625; },
         "itemCount value 625 is more than the engine's 624"},
        {"M", 11, [](auto &r) { r.itemSubCount = 3120; }, [](auto &r) { r.itemSubCount = 3121; },
         "itemSubCount value 3121 is more than the engine's 3120"},
        {"result rules", 13, [](auto &) {}, [](auto &r) { r.resultRules.resize(19); },
         "resultRules holds 19 entries, the body has room for 14"},
        {"rule code length", 13, [](auto &r) { r.resultRules[1].assign(65535, 0); },
         [](auto &r) { r.resultRules[1].assign(65536, 0); }, "code of 65536 bytes does not fit its 16-bit length"},
        {"stages", 18, [](auto &r) { r.stages.resize(20); }, [](auto &r) { r.stages.resize(21); },
         "stages count 21 is more than the engine's 20"},
        {"item constraints", 34, [](auto &r) { r.itemConstraints.resize(65535); },
         [](auto &r) { r.itemConstraints.resize(65536); }, "itemConstraints count 65536 does not fit its 16-bit field"},
        {"construct text", 38, [](auto &r) { r.outOfOrder.resize(1, {{}, {}, 0, "123456789012"}); },
         [](auto &r) { r.outOfOrder.resize(1, {{}, {}, 0, "1234567890123"}); },
         "text of 13 characters is longer than the engine's 12"},
        {"element list", 44, [](auto &r) { r.streetElems.resize(624); }, [](auto &r) { r.streetElems.resize(625); },
         "streetElems count 625 is more than the engine's 624"},
        {"PO box descriptors", 72, [](auto &r) { r.poBoxDescriptors.resize(65535); },
         [](auto &r) { r.poBoxDescriptors.resize(65536); }, "poBoxDescriptors count 65536 does not fit its 16-bit field"},
        {"equivalence element index", 107, [](auto &r) { r.equivRules = {{1, {{623, 0}}}}; },
         [](auto &r) { r.equivRules = {{1, {{624, 0}}}}; }, "elementIndex value 624 is more than the engine's 623"},
        {"restricted position order count", 111, [](auto &r) { r.restrictPosOrder.resize(12); },
         [](auto &r) { r.restrictPosOrder.resize(13); }, "restrictPosOrder count 13 is more than the engine's 12"},
        {"restricted position order entry", 111, [](auto &r) { r.restrictPosOrder = {11}; },
         [](auto &r) { r.restrictPosOrder = {12}; }, "restrictPosOrder value 12 is more than the engine's 11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record = GbrRecord();
        c.atLimit(record);
        // The highest accepted value must do more than encode: the decoder has to take it too,
        // which keeps the limits of both sides equal.
        ExpectRoundTrip(record, Encode(record));
        // Starts again from the base record, so that the refusal can come only from the change
        // applied next.
        record = GbrRecord();
        c.beyond(record);
        kt::vrc::SendBuffer buffer;
        // One status covers all these refusals, so the section and the reason are looked for in
        // the newest error text. The record can't be told apart by the status alone.
        EXPECT_EQ(kt::vrc::EncodeInitialiseBody(record, buffer), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED);
        const std::string expected = "VRC: Initialise section " + std::to_string(c.section) + ": ";
        const std::string errors = kt::test::NewestErrorTexts(1);
        EXPECT_NE(errors.find(expected), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    }
}

// The plain allocator under a heap limit: the send buffer cannot grow.
class InitBodyCodecSqueeze : public kt::test::LimitedMemoryTest<uint64_t{4} << 20> {};

// The heap is filled before the buffer is created, leaving 256 bytes, and the record with every
// field is used because its body needs more than that. The block taken must be given back at the
// end of the test.
TEST_F(InitBodyCodecSqueeze, ABufferThatCannotGrowGivesItsStatus) {
    void *hog = FillAllBut(256);
    ASSERT_NE(hog, nullptr);
    kt::vrc::SendBuffer buffer;
    EXPECT_EQ(kt::vrc::EncodeInitialiseBody(RichRecord("GBR", 9, 1), buffer), KT_ERR_NO_MEMORY);
    EXPECT_NE(kt::test::NewestErrorTexts(1).find("VRC: Couldn't extend send buffer"), std::string::npos);
    // A failed encode leaves the write position at 0, so no partial body can be mistaken for a
    // finished one.
    EXPECT_EQ(buffer.Position(), 0u);
    KTFreeFixed(hog);
}

// ---- Dump -------------------------------------------------------------------------

TEST_F(InitBodyCodecTest, DumpHasOneLinePerFieldInWireOrder) {
    // Taken by position from HandCases; the expected lines below depend on its set, dates and
    // stage.
    HandCase c = HandCases()[1];  // with a suppression set
    // A tag of 0xffff is dumped as a star instead of a number, which gives the expected "3,0,*".
    c.record.postcodeElems = {{3, 0, 0xffff}};
    // The text holds a control character, a quote and a backslash. The dump must escape all three
    // so that the value stays readable between its quotes.
    c.record.equivalences = {"a\x01\"\\"};
    const std::string dump = kt::vrc::DumpInitialiseRecord(c.record);
    const char *expected[] = {
        "1 countryCode \"GBR\"",
        "2 engineCountry 9",
        "6 sets.count 1",
        "7 suppressAllow 7",
        "8 sets[0].adsName \"SUPP\"",
        "8 sets[0].subsetFile \"\"",
        "8 sets[0].overlayItem 2",
        "8 sets[0].rules.count 1",
        "8 sets[0].rules[0] 5:030000ff09",
        "9 mailingYear 2023",
        "9 bereavementYears 3",
        "13 resultRules[1] 0:",
        "16 searchFlags 524288",
        "18 stages.count 1",
        "19 scriptVars.count 0",
        "39 postcodeElems.count 1",
        "39 postcodeElems[0] 3,0,*",
        "45 stages[0].engine \"SVi\"",
        "45 stages[0].stoppingConfidence \"0\"",
        "45 stages[0].stopAt 5:030000ff00",
        "98 secInfoComplete[1] \"0  LVL\"",
        "129 equivalences[0] \"a\\x01\\\"\\\\\"",
    };
    std::istringstream lines(dump);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // Each search begins at the line found last, so an expected line that exists but stands
    // earlier in the dump is reported as well. Lines between two expected ones are allowed.
    size_t at = 0;
    for (const char *line : expected) {
        const auto found = std::find(all.begin() + static_cast<std::ptrdiff_t>(at), all.end(), line);
        ASSERT_NE(found, all.end()) << "missing or out of order: " << line << "\n" << dump;
        at = static_cast<size_t>(found - all.begin());
    }
    // The whole line must match: a section number of one to three digits, a field name with
    // optional dots and indexes, and a value that is not blank. An empty rule passes because it is
    // dumped as "0:".
    const std::regex form(R"(\d{1,3} [A-Za-z0-9_.\[\]]+ \S.*)");
    for (const std::string &line : all) EXPECT_TRUE(std::regex_match(line, form)) << line;
}

// ---- Seed corpus of the fuzz target ------------------------------------------------

// Writes the hand-worked and rich bodies into the fuzz target's seed corpus
// (run by hand with --gtest_also_run_disabled_tests after changing them).
TEST_F(InitBodyCodecTest, DISABLED_WriteSeedCorpus) {
    // Existing files with the same names are overwritten, while other files in the directory are
    // left alone.
    const std::filesystem::path dir = kt::test::SeedCorpusDir("vrc_init_buffer");
    std::filesystem::create_directories(dir);
    const auto write = [&dir](const std::string &name, const Bytes &body) {
        std::ofstream out(dir / (name + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char *>(body.data()), static_cast<std::streamsize>(body.size()));
    };
    const char *handNames[] = {"hand_gbr", "hand_gbr_set", "hand_frx", "hand_usa_cert", "hand_usa_batch"};
    const std::vector<HandCase> hand = HandCases();
    // Names and cases are paired by position, so a case added to HandCases needs a name at the
    // same place in the list above. The hand-worked bytes are written directly, without passing
    // through the encoder.
    for (size_t i = 0; i < hand.size(); ++i) write(handNames[i], CodecBody(hand[i].pieces));
    const char *richNames[] = {"rich_gbr", "rich_frx", "rich_usa_cert"};
    const std::vector<RichCase> rich = RichCases();
    // These records have no hand-worked bytes, so the seeds are what the encoder gives and change
    // whenever its output does.
    for (size_t i = 0; i < rich.size(); ++i) write(richNames[i], Encode(rich[i].record));
}

TEST_F(InitBodyCodecTest, SeedCorpusKeepsTheDriversChecksWhenCutOrDamaged) {
    const size_t seeds = kt::test::ReplaySeedCorpus("vrc_init_buffer", kt::test::DriveVrcInitBuffer, 4, 3);
    // Five hand-worked and three rich bodies make the eight seeds expected at least. More files in
    // the corpus are fine; fewer mean that it was not found or is incomplete.
    EXPECT_GE(seeds, 8u);
}

}  // namespace init_buffer_codec_test
