// The initialise reader: the first group of sections taken into the
// instance (bodies built with the request encoder, and the golden bodies of
// real sessions), malformed bodies, and the counts the engine cannot hold.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "kt_status_engine.h"
#include "support/cdf_fixture.h"
#include "support/engine/engine_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"

namespace engine_init_read_test {

using Bytes = std::vector<uint8_t>;
using kt::engine::EngineInstance;
using kt::engine::EngineSettings;
using kt::vrc::InitialiseRecord;

// Deleter for the tests' instances. ReleaseEngineInstance goes first because it works on the
// instance's own members; delete then frees the object itself. With the two swapped, the release
// would read freed memory.
struct InstanceReleaser {
    void operator()(EngineInstance *instance) const {
        kt::engine::ReleaseEngineInstance(instance);
        delete instance;
    }
};
using InstancePtr = std::unique_ptr<EngineInstance, InstanceReleaser>;

// Makes a value-initialised instance for one read. Tests for refused bodies compare its settings
// with the empty state, so they need a new instance for each body; one that has already taken a
// request would still hold old values.
InstancePtr NewInstance() { return InstancePtr(new EngineInstance()); }

// Smallest record the tests start from: country "GBR" with number 9 and a full list of empty
// result rules. The list is sized here because the cases assign by index, such as resultRules[13],
// which would be out of bounds in an empty vector.
InitialiseRecord BaseRecord() {
    InitialiseRecord record;
    record.countryCode = "GBR";
    record.engineCountry = 9;
    record.resultRules.assign(kt::vrc::kInitResultRules, {});
    return record;
}

// Turns a record into request bytes. It uses EXPECT and not ASSERT because a fatal assertion needs
// a function that returns void. On an encoder error the test is marked failed and the caller gets
// an empty body.
Bytes Encode(const InitialiseRecord &record) {
    kt::vrc::SendBuffer buffer;
    const StatusCode status = kt::vrc::EncodeInitialiseBody(record, buffer);
    EXPECT_EQ(status, KT_OK);
    if (status != KT_OK) return {};
    // Copies just the written part of the buffer, from its start up to Position(), because the
    // buffer itself is destroyed on return.
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

// Passes the body as pointer and length. For an empty vector the length is 0 and data() may be
// null, so the zero-length cut of the malformed test also depends on the reader checking the
// length first.
StatusCode Read(EngineInstance *instance, const Bytes &body) {
    return kt::engine::ReadInitialiseBuffer(instance, body.data(), body.size());
}

// Builds on the source directory fixed at compile time, so the golden files are found whatever
// directory the test is run from.
std::filesystem::path GoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

// Binary mode keeps the bytes as stored, with no newline translation. A path that cannot be opened
// gives an empty string and no error, so a caller that needs the file must check for that.
std::string ReadWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites two bytes in place, low byte first: 625 (0x0271) becomes 0x71, 0x02. The body keeps
// its length, so later offsets stay right. at() throws on a bad offset instead of writing outside
// the body.
void PutU16(Bytes &body, size_t at, uint16_t value) {
    body.at(at) = static_cast<uint8_t>(value);
    body.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// Reads width bytes, low byte first: d4 c3 b2 a1 gives 0xa1b2c3d4. Each byte is widened to
// uint32_t before the shift, so the top byte cannot shift into a sign bit. A width above 4 would
// shift by 32 or more, which is undefined.
uint32_t GetLE(const Bytes &body, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{body.at(at + i)} << (8 * i);
    return value;
}

// Computes the country code the instance should hold: at most three characters in upper case, so
// "gbrx" gives "GBR". The cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string Upper3(const std::string &text) {
    std::string upper = text.substr(0, 3);
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Compares a stored rule with the bytes sent. An empty rule must have a null code pointer as well
// as length 0, and no rule may have overrides straight after the read.
void ExpectRule(const kt::engine::PriorityRule &rule, const kt::vrc::InitRule &expected, const std::string &what) {
    SCOPED_TRACE(what);
    // Fatal on purpose: the byte comparison below reads rule.length bytes from rule.code. It ends
    // just this helper, so the caller goes on to its next rule.
    ASSERT_EQ(rule.length, expected.size());
    EXPECT_EQ(rule.overrides, nullptr);
    EXPECT_EQ(rule.overrideCount, 0u);
    if (expected.empty()) {
        EXPECT_EQ(rule.code, nullptr);
        return;
    }
    ASSERT_NE(rule.code, nullptr);
    EXPECT_EQ(Bytes(rule.code, rule.code + rule.length), expected);
}

// Compares an element list by position; the record's item is stored as wTag. The count check is
// fatal because the loop indexes array.items by the length of the expected list.
void ExpectElements(const kt::engine::ElementArray &array, const kt::vrc::InitElementList &list) {
    ASSERT_EQ(array.count, list.size());
    EXPECT_EQ(array.mask, 0u);
    if (list.empty()) {
        EXPECT_EQ(array.items, nullptr);
        return;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(array.items[i].wObjectCode, list[i].object);
        EXPECT_EQ(array.items[i].wLevel, list[i].level);
        EXPECT_EQ(array.items[i].wTag, list[i].item);
    }
}

// Everything the first group takes from the record, compared member by
// member with what the instance holds.
void ExpectGroupOne(const EngineInstance &instance, const InitialiseRecord &record, bool stagesRead = true) {
    const EngineSettings &s = instance.settings;
    EXPECT_STREQ(s.countryCode, Upper3(record.countryCode).c_str());
    EXPECT_EQ(s.country, record.engineCountry);
    EXPECT_EQ(s.searchMode, record.cleaningAction);
    EXPECT_EQ(s.enhancePartSpent, record.enhancePartSpent);
    EXPECT_EQ(s.interactive, record.interactive);
    ASSERT_EQ(s.suppressionCount, record.sets.size());
    // Without sets the record's allow bits and dates are not expected in the instance, whatever
    // the record says. A record with suppressAllow 0x40 and dates 1 to 6 but no set must still
    // give zeros.
    if (record.sets.empty()) {
        EXPECT_EQ(s.suppressionSets, nullptr);
        EXPECT_EQ(s.suppressionResults, nullptr);
        EXPECT_EQ(s.suppressAllow, 0u);
        for (uint32_t date : s.suppressionDates) EXPECT_EQ(date, 0u);
    } else {
        EXPECT_EQ(s.suppressAllow, record.suppressAllow);
        for (size_t d = 0; d < record.dates.size(); ++d) EXPECT_EQ(s.suppressionDates[d], record.dates[d]);
        for (size_t i = 0; i < record.sets.size(); ++i) {
            const kt::engine::SuppressionSetInfo &set = s.suppressionSets[i];
            // The result entry must point at the element inside suppressionSets itself, not at a
            // copy. The sets array therefore has to stay where it is once the results are linked
            // to it.
            EXPECT_EQ(s.suppressionResults[i].set, &set);
            EXPECT_EQ(set.code, record.sets[i].adsName);
            EXPECT_EQ(set.subsetFile, record.sets[i].subsetFile);
            EXPECT_EQ(set.overlayItem, record.sets[i].overlayItem);
            // Reading the request fills in the names and rules of a set but leaves its handle
            // null.
            EXPECT_EQ(set.setHandle, nullptr);
            ASSERT_EQ(set.ruleCount, record.sets[i].rules.size());
            for (size_t r = 0; r < record.sets[i].rules.size(); ++r) {
                ExpectRule(set.rules[r], record.sets[i].rules[r], "set rule " + std::to_string(r));
            }
        }
    }
    EXPECT_EQ(s.itemCount, record.itemCount);
    // Both work arrays exist exactly when the item count is not 0, so code that uses them has to
    // allow for null.
    EXPECT_EQ(s.unresolvedRangeTags != nullptr, record.itemCount != 0);
    EXPECT_EQ(s.identifiedElements != nullptr, record.itemCount != 0);
    EXPECT_EQ(s.maxMapEntries, record.itemSubCount);
    EXPECT_EQ(s.ruleEvalMode, record.ruleEval);
    // Runs over every slot of the instance, not just the rules sent. With fourteen rules in the
    // record, slots 0 to 13 are compared with them and the later ones must be empty.
    for (uint32_t slot = 0; slot < kt::engine::kRuleSlotCount; ++slot) {
        const kt::vrc::InitRule none;
        ExpectRule(s.rules[slot], slot < record.resultRules.size() ? record.resultRules[slot] : none,
                   "slot " + std::to_string(slot));
    }
    // A non-empty street check rule is what brings the permutation list, its storage and the
    // capacity of 480 into being. Without it both pointers are null and the capacity is 0.
    const bool streetCheck = s.rules[kt::engine::kRuleStreetCheck].length != 0;
    EXPECT_EQ(s.streetPermutations != nullptr, streetCheck);
    EXPECT_EQ(s.streetPermStorage != nullptr, streetCheck);
    EXPECT_EQ(s.streetPermCapacity, streetCheck ? 480u : 0u);
    // The data set's range characters are cut to 95, so a longer text in the request is shortened
    // and not refused.
    EXPECT_EQ(s.baseRangeChars, record.dataRangeItems.substr(0, 95));
    // The equivalence build keeps only the user's characters that the data
    // set's do not hold.
    for (const char *c = s.userRangeChars; *c != '\0'; ++c) EXPECT_NE(record.rangeItems.find(*c), std::string::npos);
    EXPECT_EQ(s.flagWord, record.searchFlags);
    EXPECT_EQ(s.morvaneThreshold, record.threshold);
    EXPECT_EQ(s.certified, record.certification);
    EXPECT_EQ(s.amasTest, record.amasTest);
    EXPECT_EQ(s.numberAssociation, record.numberAssociation);
    EXPECT_EQ(s.streetAssociation, record.streetAssociation);
    EXPECT_EQ(s.formatCareOf, record.formatCareOf);
    EXPECT_EQ(s.preferredAddress, record.preferredAddress);
    EXPECT_EQ(s.adjustScore, record.adjustScore);
    EXPECT_EQ(s.prioritisePostcode, record.prioritisePostcode);
    EXPECT_EQ(s.highResPostcode, record.highResPostcode);
    EXPECT_EQ(s.placeScan, record.placeScan);
    EXPECT_EQ(s.tokenScore, record.tokenScore);
    EXPECT_EQ(s.namesTolerance, record.namesTolerance);
    EXPECT_EQ(s.rangeRetention, record.rangeRetention);
    EXPECT_EQ(s.sieveScoreGeneric, record.sieveScoreGeneric);
    // && binds tighter than ?:, so the value is 0 just when the country is 2 and certification is
    // on. Country 2 with certification 1 gives 0; country 5, or country 2 uncertified, gives 1.
    EXPECT_EQ(s.numericPremise, record.engineCountry == 2 && record.certification != 0 ? 0u : 1u);
    ASSERT_EQ(s.itemConstraintCount, record.itemConstraints.size());
    for (size_t i = 0; i < record.itemConstraints.size(); ++i) {
        const KTCDFItemConstraint &c = record.itemConstraints[i];
        const kt::engine::ItemConstraintRecord &r = s.itemConstraints[i];
        EXPECT_EQ(r.objectCode, c.byObject);
        EXPECT_EQ(r.level, c.byLevel);
        EXPECT_EQ(r.tag, c.byItem);
        EXPECT_EQ(r.instance, c.bySubItem);
        EXPECT_EQ(r.editDistance, c.byEditDistance);
        // The four flag bytes are taken as one word in the host's byte order. On a little-endian
        // machine 78 56 34 12 becomes 0x12345678. memcpy avoids an unaligned read through a cast
        // pointer.
        uint32_t flags = 0;
        std::memcpy(&flags, c.abyFlags, 4);
        EXPECT_EQ(r.flags, flags);
        EXPECT_EQ(r.ceiling, c.byCeiling);
    }
    ASSERT_EQ(s.mistakeCheckCount, record.mistakeChecks.size());
    for (size_t i = 0; i < record.mistakeChecks.size(); ++i) {
        const KTCDFMistakeCheck &c = record.mistakeChecks[i];
        const kt::engine::MistakeCheckRecord &r = s.mistakeChecks[i];
        EXPECT_EQ(r.objectCode, c.byObject);
        EXPECT_EQ(r.tag, c.byItem);
        EXPECT_EQ(r.editDistance, c.byDigit);
        // Same packing as the constraint flags: bytes 01 00 00 80 give 0x80000001. The record's
        // byDigit is what the instance keeps as editDistance.
        uint32_t bits = 0;
        std::memcpy(&bits, c.abyNumber, 4);
        EXPECT_EQ(r.infoBits, bits);
    }
    EXPECT_EQ(s.rangeMatching, record.rangeMatching);
    ASSERT_EQ(s.itemOrderCount, record.itemOrder.size());
    for (size_t i = 0; i < record.itemOrder.size(); ++i) {
        EXPECT_EQ(s.itemOrder[i].objectCode, record.itemOrder[i].object);
        EXPECT_EQ(s.itemOrder[i].instance, record.itemOrder[i].subItem);
        EXPECT_EQ(s.itemOrder[i].flags, record.itemOrder[i].flags);
    }
    ASSERT_EQ(s.outOfOrderCount, record.outOfOrder.size());
    for (size_t i = 0; i < record.outOfOrder.size(); ++i) {
        // One field of each half is compared, the object code of the first and the tag of the
        // second. The notSec value is reduced to a flag, so anything other than 0 is expected as
        // 1.
        const kt::engine::OutOfOrderRecord &r = s.outOfOrder[i];
        EXPECT_EQ(r.first.objectCode, record.outOfOrder[i].first.object);
        EXPECT_EQ(r.second.tag, record.outOfOrder[i].second.item);
        EXPECT_EQ(r.text, record.outOfOrder[i].text);
        EXPECT_EQ(r.flag, record.outOfOrder[i].notSec != 0 ? 1u : 0u);
    }
    // The order of this table must match the instance's numbering of element kinds: postcode is 0,
    // organisation 1, premise 2, place 3, PO box 4 and street 5. Reordering it would compare one
    // kind with another.
    const kt::vrc::InitElementList *lists[] = {&record.postcodeElems, &record.organisationElems,
                                               &record.premiseElems,  &record.placeElems,
                                               &record.poBoxElems,    &record.streetElems};
    for (uint32_t k = 0; k < kt::engine::kCountryElementKinds; ++k) {
        SCOPED_TRACE("country elements " + std::to_string(k));
        ExpectElements(s.countryElements[k], *lists[k]);
    }
    // The counts are compared even when stagesRead is false; that argument skips just the stop
    // rules of the individual stages.
    EXPECT_EQ(s.stages.count, record.stages.size());
    EXPECT_EQ(s.stages.variableCount, record.scriptVars.size());
    for (size_t t = 0; stagesRead && t < record.stages.size(); ++t) {
        const kt::engine::StageScripts &stage = s.stages.stages[t];
        const kt::vrc::InitRule &stopAt = record.stages[t].stopAt;
        ASSERT_EQ(stage.stopAtLength, stopAt.size());
        if (!stopAt.empty()) {
            EXPECT_EQ(Bytes(stage.stopAt, stage.stopAt + stage.stopAtLength), stopAt);
        }
    }
}

// A stage whose scripts are all filled in with short valid texts; the caller chooses just the
// minimum terms. The numeric fields are sent as text, so "7" must come back as the number 7, while
// stopAt is raw rule bytes.
kt::vrc::InitStage SimpleStage(const std::string &minTerms) {
    kt::vrc::InitStage stage;
    stage.engine = "SVi";
    stage.terms = "A";
    stage.termFilter = "DEF:NF";
    stage.editDistance = "DEF:0";
    stage.necessaryTerms = "NULL";
    stage.termsNotPresent = "NULL";
    stage.minTerms = minTerms;
    stage.stoppingConfidence = "7";
    stage.stopAt = {3, 0, 0, 0xff, 0};
    return stage;
}

// Gives each object its own flags, 0x10 plus the object number, so 6 carries 0x16. Entries stored
// in the wrong order, or with another entry's flags, then fail the comparison.
kt::vrc::InitOrderItem OrderItem(uint16_t object) {
    kt::vrc::InitOrderItem item;
    item.object = object;
    item.flags = 0x10u + object;
    return item;
}

class InitReadTest : public kt::test::KernelTest {};

// ---- sections ----------------------------------------------------------

struct InitReadCase {
    const char *name;
    // Changes a new BaseRecord before it is encoded.
    std::function<void(InitialiseRecord &)> build;
    // Runs after ExpectGroupOne and covers what that helper does not work out from the record,
    // such as orgBeforeStreet or stepLetters.
    std::function<void(const EngineSettings &)> check;
};

TEST_F(InitReadTest, SectionsGroupOneMembersAndEdgeCases) {
    const std::vector<InitReadCase> cases = {
        {"no suppression sets: no allow bits, dates or arrays",
         [](InitialiseRecord &r) {
             r.suppressAllow = 0x40;  // not sent without sets
             r.dates = {1, 2, 3, 4, 5, 6};
         },
         [](const EngineSettings &s) { EXPECT_EQ(s.suppressionSets, nullptr); }},
        {"one suppression set with a rule and an empty rule",
         [](InitialiseRecord &r) {
             r.cleaningAction = 6;
             r.suppressAllow = 0x40;
             // One set with two rules, the second empty. Both must count towards ruleCount, and
             // the empty one must be kept as length 0 with a null code.
             r.sets.push_back({"MOVED", "moved", 3, {{1, 2, 3}, {}}});
             r.dates = {1, 2, 2024, 4, 5, 6};
         },
         [](const EngineSettings &s) {
             ASSERT_EQ(s.suppressionCount, 1u);
             // The dates are stored in the order sent, so the value 2024 at index 2 must be the
             // one kMailingYear selects. The other five values differ from it, so a wrong index
             // shows.
             EXPECT_EQ(s.suppressionDates[kt::engine::kMailingYear], 2024u);
         }},
        {"FRX reads nineteen rules",
         [](InitialiseRecord &r) {
             r.countryCode = "FRX";
             r.engineCountry = 8;
             // FRX sends a longer result rule list than the base record. Filling in index 18, the
             // last of the nineteen, shows that the whole list is read: stopping at fourteen would
             // leave that slot empty and put the later fields out of step.
             r.resultRules.assign(kt::vrc::kInitResultRulesFRX, {});
             r.resultRules[18] = {9, 8};
         },
         [](const EngineSettings &s) { EXPECT_EQ(s.rules[kt::engine::kRulePreferredCodeUnique].length, 2u); }},
        {"other countries leave the FRX slots empty",
         [](InitialiseRecord &r) { r.resultRules[13] = {1}; },
         [](const EngineSettings &s) {
             // Index 13 is the last of the fourteen rules sent for this country, so it must be
             // filled while a slot used by FRX stays empty.
             EXPECT_EQ(s.rules[kt::engine::kRulePartialPlace].length, 1u);
             EXPECT_EQ(s.rules[kt::engine::kRuleReliableAddress].length, 0u);
         }},
        {"a street check rule makes the permutations list and storage",
         [](InitialiseRecord &r) { r.resultRules[6] = {4, 4}; },
         [](const EngineSettings &s) { EXPECT_NE(s.streetPermutations, nullptr); }},
        {"an empty street check rule makes neither",
         [](InitialiseRecord &r) { r.resultRules[5] = {4}; },
         [](const EngineSettings &s) { EXPECT_EQ(s.streetPermutations, nullptr); }},
        {"an empty rule is kept empty and reading goes on",
         [](InitialiseRecord &r) {
             r.resultRules[1] = {5};
             // These values are set because they come from outside the rule list. If an empty rule
             // stopped the reader, tokenScore would stay 0.
             r.certification = 1;
             r.tokenScore = 1;
         },
         [](const EngineSettings &s) {
             EXPECT_EQ(s.rules[kt::engine::kRuleEssential].length, 0u);
             EXPECT_EQ(s.tokenScore, 1u);
         }},
        {"organisation before street",
         [](InitialiseRecord &r) { r.itemOrder = {OrderItem(2), OrderItem(6), OrderItem(3)}; },
         [](const EngineSettings &s) {
             // The order sent is 2, 6, 3. Organisation (2) and place (6) both stand before street
             // (3), so both flags are 1.
             EXPECT_EQ(s.orgBeforeStreet, 1u);
             EXPECT_EQ(s.placeBeforeStreet, 1u);
         }},
        {"no organisation in the item order",
         [](InitialiseRecord &r) { r.itemOrder = {OrderItem(3), OrderItem(6)}; },
         [](const EngineSettings &s) {
             // The order sent is 3, 6. There is no organisation, and the place comes after the
             // street, so both flags are 0. An absent object counts as not before; the next case
             // checks the same when the street is absent.
             EXPECT_EQ(s.orgBeforeStreet, 0u);
             EXPECT_EQ(s.placeBeforeStreet, 0u);
         }},
        {"no street in the item order",
         [](InitialiseRecord &r) { r.itemOrder = {OrderItem(2), OrderItem(6)}; },
         [](const EngineSettings &s) { EXPECT_EQ(s.orgBeforeStreet, 0u); }},
        {"a long country code keeps three characters, upper-cased",
         [](InitialiseRecord &r) { r.countryCode = "gbrx"; },
         [](const EngineSettings &s) { EXPECT_STREQ(s.countryCode, "GBR"); }},
        {"no stages",
         [](InitialiseRecord &) {},
         [](const EngineSettings &s) {
             EXPECT_EQ(s.stages.count, 0u);
             // The stage table can be indexed even with a count of 0, and its first entry stays in
             // the empty state.
             EXPECT_EQ(s.stages.stages[0].stage.engine, 0u);
         }},
        {"MinTerms texts are numbers, hexadecimal after 0x",
         [](InitialiseRecord &r) {
             r.scriptVars = {"region:1"};
             r.stages = {SimpleStage("1"), SimpleStage("0x10")};
         },
         [](const EngineSettings &s) {
             EXPECT_EQ(s.stages.stages[0].minTerms, 1u);
             // "0x10" is read as hexadecimal and gives 16; read as decimal it would give 0 or 10.
             EXPECT_EQ(s.stages.stages[1].minTerms, 16u);
             EXPECT_EQ(s.stages.stages[1].stoppingConfidence, 7u);
             EXPECT_EQ(s.stages.stages[0].stage.engine, kt::engine::kStageEngineSieve);
             EXPECT_EQ(s.stagesUseDictionary, 0u);
         }},
        {"AUS certified takes no premise without a digit",
         [](InitialiseRecord &r) {
             r.countryCode = "AUS";
             r.engineCountry = 2;
             r.certification = 1;
         },
         [](const EngineSettings &s) {
             EXPECT_EQ(s.numericPremise, 0u);
             EXPECT_EQ(s.stepLetters, 5u);
         }},
        {"ESP compares whole step texts of three letters",
         [](InitialiseRecord &r) {
             r.countryCode = "ESP";
             r.engineCountry = 5;
         },
         [](const EngineSettings &s) {
             EXPECT_EQ(s.wholeStepText, 1u);
             EXPECT_EQ(s.stepLetters, 3u);
             EXPECT_EQ(s.numericPremise, 1u);
         }},
        {"records, elements, work arrays and general values",
         [](InitialiseRecord &r) {
             // 624 items and 3120 map entries are the largest values accepted; 625 and 3121 are
             // refused in the limits test below.
             r.itemCount = 624;
             r.itemSubCount = 3120;
             r.ruleEval = 2;
             r.dataRangeItems = "-/";
             // "-" and "/" are already in the data set's characters, so of the user's three just
             // "&" is new.
             r.rangeItems = "-/&";
             r.searchFlags = 0x120000;
             r.threshold = 450;
             r.adjustScore = 0xf;
             r.namesTolerance = 2;
             // The numbers in this entry differ from one another, so two swapped fields cannot
             // pass unnoticed.
             r.itemConstraints.push_back({1, 2, 3, 4, 5, {0x78, 0x56, 0x34, 0x12}, 9});
             r.mistakeChecks.push_back({6, 1, 2, 0, 1, {1, 0, 0, 0x80}});
             r.rangeMatching = 0x41;
             // The text is twelve letters long. The EXPECT_STREQ on it in the check also needs a
             // NUL after the twelfth letter.
             r.outOfOrder.push_back({{3, 1, 2}, {6, 0, 1}, 5, "ABCDEFGHIJKL"});
             r.postcodeElems = {{0, 1, 2}, {0, 1, 3}};
             r.streetElems = {{3, 0, 0}};
         },
         [](const EngineSettings &s) {
             ASSERT_EQ(s.outOfOrderCount, 1u);
             EXPECT_STREQ(s.outOfOrder[0].text, "ABCDEFGHIJKL");
             EXPECT_EQ(s.itemConstraints[0].flags, 0x12345678u);
             EXPECT_EQ(s.mistakeChecks[0].infoBits, 0x80000001u);
         }},
    };
    for (const InitReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The record is built again for each case, so nothing one case changes reaches the next.
        InitialiseRecord record = BaseRecord();
        c.build(record);
        const Bytes body = Encode(record);
        // Separates an encoder failure from a reader failure: an empty body would otherwise turn
        // up below as a refused read.
        ASSERT_FALSE(body.empty());
        InstancePtr instance = NewInstance();
        ASSERT_EQ(Read(instance.get(), body), KT_OK) << kt::test::NewestErrorTexts(3);
        ExpectGroupOne(*instance, record);
        c.check(instance->settings);
    }
}

// A second read on a released instance holds only the second request.
TEST_F(InitReadTest, SectionsReleasedInstanceReadsAgain) {
    InitialiseRecord first = BaseRecord();
    first.cleaningAction = 6;
    first.sets.push_back({"A", "a", 1, {{1}}});
    // The first request has a suppression set and a street check rule, the second has neither.
    // ExpectGroupOne on the second therefore fails if the release leaves behind a set array, a
    // rule or the street permutations.
    first.resultRules[6] = {1};
    InstancePtr instance = NewInstance();
    ASSERT_EQ(Read(instance.get(), Encode(first)), KT_OK);
    kt::engine::ReleaseEngineInstance(instance.get());
    const InitialiseRecord second = BaseRecord();
    ASSERT_EQ(Read(instance.get(), Encode(second)), KT_OK);
    ExpectGroupOne(*instance, second);
}

// ---- golden bodies -----------------------------------------------------

// Each golden body decodes whole and reads into the instance.
TEST_F(InitReadTest, GoldenSessionsDecodeWholeIntoTheInstance) {
    struct Golden {
        const char *stem;
        StatusCode status;
        // Text expected in the newest error message; null skips that check.
        const char *text;
    };
    const Golden goldens[] = {
        {"gbr_default_stage", KT_OK, nullptr},
        {"frx_certified", KT_OK, nullptr},
        {"aus_secinfo_suppression", KT_OK, nullptr},
        {"usa_certified", KT_OK, nullptr},
    };
    for (const Golden &golden : goldens) {
        SCOPED_TRACE(golden.stem);
        const std::string stem = golden.stem;
        const std::string bytes = ReadWhole(GoldenPath(stem + ".bin"));
        ASSERT_FALSE(bytes.empty());
        const Bytes body(bytes.begin(), bytes.end());
        InitialiseRecord record;
        // The decoded record becomes the expected value for the instance, and the stored dump
        // checks the decoder in turn. The reader is thus compared with a record that has itself
        // been checked.
        ASSERT_TRUE(kt::vrc::DecodeInitialiseBody(body.data(), body.size(), record));
        EXPECT_EQ(kt::vrc::DumpInitialiseRecord(record), ReadWhole(GoldenPath(stem + ".dump")));
        InstancePtr instance = NewInstance();
        ASSERT_EQ(Read(instance.get(), body), golden.status) << kt::test::NewestErrorTexts(3);
        if (golden.text != nullptr) {
            EXPECT_NE(kt::test::NewestErrorTexts(1).find(golden.text), std::string::npos);
        }
        ExpectGroupOne(*instance, record, golden.status == KT_OK);
    }
}

// ---- malformed bodies and limits ---------------------------------------

TEST_F(InitReadTest, MalformedEveryShortBodyIsRefusedWithNothingTaken) {
    // Fills in parts of variable length, namely a set, an item order, a script variable and a
    // stage, so that the cuts fall inside counts, texts and rule bytes as well as between fields.
    InitialiseRecord record = BaseRecord();
    record.cleaningAction = 6;
    record.sets.push_back({"MOVED", "moved", 3, {{1, 2}}});
    record.itemCount = 3;
    record.itemOrder = {OrderItem(2)};
    record.scriptVars = {"region:1"};
    record.stages = {SimpleStage("1")};
    const Bytes body = Encode(record);  // no equivalence texts: every cut is short
    ASSERT_FALSE(body.empty());
    // Tries each length from 0 up to one byte short of the whole body, each on a new instance.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes shortBody(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        InstancePtr instance = NewInstance();
        ASSERT_EQ(Read(instance.get(), shortBody), KT_ERR_COMMS_BAD_VALUE);
        // The country code stands first in the body, yet it must be empty even when the cut is at
        // the last byte. The reader therefore has to parse the whole body before it stores
        // anything.
        EXPECT_EQ(instance->settings.countryCode[0], '\0');
        EXPECT_EQ(instance->settings.suppressionSets, nullptr);
    }
}

TEST_F(InitReadTest, MalformedTextWithoutNulAndCountBeyondTheRest) {
    const Bytes noNul = {'G', 'B', 'R'};
    // A header announcing one suppression set and nothing after it.
    const Bytes setsMissing = {'G', 'B', 'R', 0, 9, 0, 6, 0, 0, 0, 0, 0, 1, 0};
    // The first body ends before the NUL of its text. The second has 1, 0 at offset 12, a count of
    // one set, and then stops; a count must not make the reader go past the end.
    for (const Bytes &body : {noNul, setsMissing}) {
        InstancePtr instance = NewInstance();
        EXPECT_EQ(Read(instance.get(), body), KT_ERR_COMMS_BAD_VALUE);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find("VOV: Malformed initialise request"), std::string::npos);
    }
    InstancePtr instance = NewInstance();
    // A null pointer with a length of 4 must be refused without being read.
    EXPECT_EQ(kt::engine::ReadInitialiseBuffer(instance.get(), nullptr, 4), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(InitReadTest, LimitsCountsBeyondTheEngineAreInvalidValues) {
    // Positions in the base body: "GBR" and its NUL, four u16, then S at 12.
    // Without sets: N at 14, M at 16, the rule mode, fourteen empty rules,
    // two empty texts, the flags at 50, the threshold and T at 58.
    InitialiseRecord plain = BaseRecord();
    // A value with four different bytes, so the check at offset 50 proves the layout worked out
    // above: 20 bytes of header and counts, fourteen empty rules of two bytes each and two NULs
    // make 50.
    plain.searchFlags = 0xa1b2c3d4;
    const Bytes base = Encode(plain);
    ASSERT_EQ(GetLE(base, 50, 4), 0xa1b2c3d4u);
    // With one set of 32 empty rules: R at 24 after the allow bits and two
    // one-letter texts and the Overlay item.
    InitialiseRecord withSet = BaseRecord();
    withSet.cleaningAction = 6;
    // Thirty-two empty rules, so that adding one to the count at offset 24 goes over the limit.
    // After the set count at 12 the two texts take four bytes and the allow bits and Overlay item
    // six, which gives 24.
    withSet.sets.push_back({"A", "B", 7, std::vector<kt::vrc::InitRule>(32)});
    const Bytes setBase = Encode(withSet);
    ASSERT_EQ(GetLE(setBase, 24, 2), 32u);

    struct Limit {
        const char *text;
        const Bytes *body;
        size_t at;
        size_t width;
        uint32_t value;
    };
    // Each value is one more than the engine accepts, written over a count in a body that is
    // otherwise well formed.
    const Limit limits[] = {
        {"VOV: Too many suppression sets", &setBase, 12, 2, 2},
        {"VOV: Too many suppression rules", &setBase, 24, 2, 33},
        {"VOV: Too many items", &base, 14, 2, 625},
        {"VOV: Too many map entries", &base, 16, 2, 3121},
        {"VOV: Too many stages", &base, 58, 4, 21},
    };
    for (const Limit &limit : limits) {
        SCOPED_TRACE(limit.text);
        Bytes body = *limit.body;
        // Two bytes are written even for the four-byte stage count. That is its low half; the high
        // half is already 0 because the base body has no stages, so the reader sees 21.
        PutU16(body, limit.at, static_cast<uint16_t>(limit.value));
        InstancePtr instance = NewInstance();
        // The patched body has no data for the extra sets, rules or stages. The limit must be
        // tested before the reader looks for them, or the answer would be the malformed-body
        // status instead.
        EXPECT_EQ(Read(instance.get(), body), KT_ERR_VOV_INVALID_VALUE);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(limit.text), std::string::npos);
        EXPECT_EQ(instance->settings.stages.count, 0u);  // nothing parsed
    }
    // Values beyond the engine's tables, found in the body by their bytes:
    // an equivalence rule entry index (at most 623) and the restricted
    // position order (at most 12 entries, each an ObjectCode below 12).
    InitialiseRecord values = BaseRecord();
    // 623 is the highest index accepted, and 0xbeef is a marker that makes the entry easy to find
    // in the bytes.
    values.equivRules.push_back({1, {{{623, 0xbeef}}}});
    values.restrictPosOrder = {11, 10, 9};
    const Bytes valueBase = Encode(values);
    // Returns the offset of the first match. A pattern that is not there fails the test, but the
    // lambda still returns the body's size, since a fatal assertion cannot be used where a value
    // is returned.
    const auto find = [&valueBase](std::initializer_list<uint8_t> bytes) {
        const auto at = std::search(valueBase.begin(), valueBase.end(), bytes.begin(), bytes.end());
        EXPECT_NE(at, valueBase.end());
        return static_cast<size_t>(at - valueBase.begin());
    };
    // 623 is 0x026f, so the entry is stored as 6f 02, followed by the marker as ef be.
    const size_t entryAt = find({0x6f, 0x02, 0xef, 0xbe});
    // Starts at the count of 3, followed by 11, 10 and 9. The count is therefore at orderAt and
    // the first entry two bytes later, where 11 is changed to 12.
    const size_t orderAt = find({0x03, 0x00, 0x0b, 0x00, 0x0a, 0x00, 0x09, 0x00});
    const Limit valueLimits[] = {
        {"VOV: Equivalence rule entry out of range", &valueBase, entryAt, 2, 624},
        {"VOV: Too many ScoreRestrictPosOrder items supplied.", &valueBase, orderAt, 2, 13},
        {"VOV: ScoreRestrictPosOrder item out of range.", &valueBase, orderAt + 2, 2, 12},
    };
    {
        // The body must read before it is patched; otherwise the refusals below could come from
        // something other than the patched value.
        InstancePtr instance = NewInstance();
        EXPECT_EQ(Read(instance.get(), valueBase), KT_OK);
    }
    for (const Limit &limit : valueLimits) {
        SCOPED_TRACE(limit.text);
        Bytes body = *limit.body;
        PutU16(body, limit.at, static_cast<uint16_t>(limit.value));
        InstancePtr instance = NewInstance();
        EXPECT_EQ(Read(instance.get(), body), KT_ERR_VOV_INVALID_VALUE);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(limit.text), std::string::npos);
    }
    // At the limits the body reads.
    InitialiseRecord atLimit = BaseRecord();
    atLimit.itemCount = 624;
    atLimit.itemSubCount = 3120;
    InstancePtr instance = NewInstance();
    EXPECT_EQ(Read(instance.get(), Encode(atLimit)), KT_OK);
}

// A rule nested deeper than the evaluation descends (groups and NOTs), in
// any of the request's rule lists, and more tag merge records than a
// candidate keeps saved, are refused before anything is taken.
TEST_F(InitReadTest, LimitsDeepRulesAndTooManyMergeRecordsAreRefused) {
    // Builds depth opener bytes, a five-byte core and, for opener 100, depth closing bytes 101.
    // nested(2, 100) is 100 100 3 0 0 0 5 101 101, while nested(2, 104) ends after the 5 because a
    // NOT has no closer.
    const auto nested = [](size_t depth, uint8_t opener) {
        kt::vrc::InitRule rule(depth, opener);
        rule.insert(rule.end(), {3, 0, 0, 0, 5});
        if (opener == 100) rule.insert(rule.end(), depth, 101);
        return rule;
    };
    const auto merges = [](size_t count) {
        return std::vector<kt::vrc::InitCombinedTag>(count, {{3, 0, 1}, {{3, 0, 2}}});
    };
    constexpr const char *kDeep = "VOV: Priority rule nested too deeply";
    constexpr const char *kMerges = "VOV: Too many ScoreCombinedTags records";
    // The pairs show both sides of each limit: depth 64 and 16 merge records read, 65 and 17 do
    // not. The thousand openers have no core or closers, so the depth limit has to stop the scan
    // before the unfinished rule matters.
    const struct {
        const char *name;
        std::function<void(InitialiseRecord &)> build;
        const char *refusal;  // null: read
    } cases[] = {
        {"groups at the limit", [&](InitialiseRecord &r) { r.resultRules[0] = nested(64, 100); }, nullptr},
        {"groups beyond", [&](InitialiseRecord &r) { r.resultRules[0] = nested(65, 100); }, kDeep},
        {"NOTs at the limit", [&](InitialiseRecord &r) { r.resultRules[3] = nested(64, 104); }, nullptr},
        {"NOTs beyond", [&](InitialiseRecord &r) { r.resultRules[3] = nested(65, 104); }, kDeep},
        {"open groups only", [&](InitialiseRecord &r) { r.resultRules[13] = kt::vrc::InitRule(1000, 100); }, kDeep},
        {"suppression rule",
         [&](InitialiseRecord &r) {
             r.cleaningAction = 6;
             r.sets.push_back({"A", "B", 7, {nested(65, 100)}});
         },
         kDeep},
        {"stage stop rule",
         [&](InitialiseRecord &r) {
             // The stage has default scripts and just a stop rule that is too deep, so the refusal
             // comes from the rule and not from a script text.
             r.stages.emplace_back();
             r.stages.back().stopAt = nested(65, 104);
         },
         kDeep},
        {"merge records at the limit", [&](InitialiseRecord &r) { r.combinedTags = merges(16); }, nullptr},
        {"merge records beyond", [&](InitialiseRecord &r) { r.combinedTags = merges(17); }, kMerges},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record = BaseRecord();
        c.build(record);
        InstancePtr instance = NewInstance();
        const StatusCode status = Read(instance.get(), Encode(record));
        if (c.refusal == nullptr) {
            EXPECT_EQ(status, KT_OK);
            continue;
        }
        EXPECT_EQ(status, KT_ERR_VOV_INVALID_VALUE);
        // Looks at the newest message alone, so the refusal has to be the last error recorded.
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(c.refusal), std::string::npos);
        EXPECT_EQ(instance->settings.rules[0].length, 0u);  // nothing taken
        EXPECT_EQ(instance->scoring.tagMergeCount, 0u);
    }
}

// A host's initialise request: a malformed body is refused before the data
// sources open, and the same connection is served by a good one after.
class InitReadGlueTest : public kt::test::EngineGlueTest {};

TEST_F(InitReadGlueTest, HostRequestsAreDecodedByTheReader) {
    // A fatal failure inside StartHost returns from StartHost alone. The wrapper ends this test as
    // well, so it does not go on without a host.
    ASSERT_NO_FATAL_FAILURE(StartHost(kt::test::EngineTransport::kInline));
    ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    // The body is cut off after the country text. Line by line it must fail as malformed, and the
    // data set selected above must still serve the next request without being selected again.
    EXPECT_EQ(Initialise("GBR").status, KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(Initialise(MinimalInitialiseBody()).status, KT_OK);
}

}  // namespace engine_init_read_test
