// The priority-rule compiler: rule texts to the engine's byte code as the
// send buffer receives it (u16 length, then the code), the refusals with
// their details, and a send buffer left as it was on every failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_thread.h"
#include "kt_vrh_rules.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace vrc_rules_compile_test {

using Bytes = std::vector<uint8_t>;
using kt::vrc::AddPriorityRule;
using kt::vrc::SendBuffer;

constexpr uint8_t kStreet = 3, kPostcode = 4, kPlace = 6, kNo = KT_VRH_RULE_NONE;
constexpr uint8_t kOpen = KT_VRH_RULE_OPEN, kClose = KT_VRH_RULE_CLOSE, kOr = KT_VRH_RULE_OR,
                  kAnd = KT_VRH_RULE_AND, kNot = KT_VRH_RULE_NOT, kThen = KT_VRH_RULE_THEN,
                  kList = KT_VRH_RULE_LIST, kMark = KT_VRH_RULE_MARK;

class VrcRulesTest : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        cdf_ = std::make_unique<kt::test::IniText>(kt::test::kVrcRuleCountryText);
        ASSERT_TRUE(cdf_->ok());
        country_ = CreateLoaded(*cdf_, kt::test::kVrcRuleCountryId);
        ASSERT_NE(country_, nullptr);
    }
    // The handle keeps nothing of the ini text; the text goes first, while
    // the library that allocated it still runs.
    void TearDown() override {
        cdf_.reset();
        CountryDataTest::TearDown();
    }

    // The bytes the rule appends to an empty send buffer (u16 length
    // included), or the status in *status.
    Bytes Appended(const std::string &rule, StatusCode *status) {
        SendBuffer buffer;
        *status = AddPriorityRule(country_, rule.c_str(), buffer);
        return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
    }
    // The u16 length in front of the code.
    static Bytes WithLength(const Bytes &code) {
        Bytes out = {static_cast<uint8_t>(code.size()), static_cast<uint8_t>(code.size() >> 8)};
        out.insert(out.end(), code.begin(), code.end());
        return out;
    }

    std::unique_ptr<kt::test::IniText> cdf_;
    CountryData *country_ = nullptr;
};

TEST_F(VrcRulesTest, RuleTextsCompileToByteCode) {
    const struct {
        const char *rule;
        Bytes code;
    } cases[] = {
        {"", {}},
        {"S11A", {kStreet, 0, 0, kNo, 9}},
        {"S112E", {kStreet, 0, 0, 1, 1}},
        {"S110E", {kStreet, 0, 0, kNo, 1}},
        {"S119e", {kStreet, 0, 0, 8, 1}},
        {"(S11A+S12M).!C11X",
         {kOpen, kStreet, 0, 0, kNo, 9, kOr, kStreet, 0, 1, kNo, 0, kClose, kAnd, kNot, kPostcode, 0, 0, kNo, 7}},
        {"S11A,S12B", {kStreet, 0, 0, kNo, 9, kList, kStreet, 0, 1, kNo, 20}},
        {"S11,S12B", {kStreet, 0, 0, kNo, kList, kStreet, 0, 1, kNo, 20}},
        {"S11;", {kStreet, 0, 0, kNo, kList}},
        {")(S11A", {kClose, kOpen, kStreet, 0, 0, kNo, 9}},
        {"%L21G:S11m;", {kMark, kPlace, 1, 0, kNo, 25, kThen, kStreet, 0, 0, kNo, 0, kList}},
        // Specifier digits A to D give 9 to 12 (E, 13, is the largest a term carries);
        // the digit 0 and a small letter give none.
        {"SDEA", {kStreet, 12, 13, kNo, 9}},
        {"S01A", {kStreet, kNo, 0, kNo, 9}},
        {"S1aA", {kStreet, 0, kNo, kNo, 9}},
        // An object that the model does not hold still compiles: only its letter is checked.
        {"P99Q", {0, 8, 8, kNo, 18}},
    };
    for (const auto &c : cases) {
        StatusCode status = KT_OK;
        const Bytes got = Appended(c.rule, &status);
        EXPECT_EQ(status, KT_OK) << c.rule;
        EXPECT_EQ(got, WithLength(c.code)) << c.rule;
    }
}

TEST_F(VrcRulesTest, EveryBitLetterInEitherCase) {
    const std::string letters = "MECFNOPXYAZRIUDLTVQSBHKJ";
    for (size_t bit = 0; bit <= 25; ++bit) {
        if (bit == 24) continue;  // no letter gives bit 24
        const char upper = bit == 25 ? 'G' : letters[bit];
        for (char letter : {upper, static_cast<char>(upper - 'A' + 'a')}) {
            StatusCode status = KT_OK;
            const Bytes got = Appended(std::string("S11") + letter, &status);
            EXPECT_EQ(status, KT_OK) << letter;
            EXPECT_EQ(got, WithLength({kStreet, 0, 0, kNo, static_cast<uint8_t>(bit)})) << letter;
        }
    }
}

TEST_F(VrcRulesTest, BadRulesAreRefusedWithTheirDetailAndAppendNothing) {
    const struct {
        const char *rule;
        StatusCode status;
        const char *detail;
    } cases[] = {
        {"S11W", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: 'W'"},
        {"S11w", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: 'w'"},
        {"S11", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: ''"},
        {"S11A.S121", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: ''"},
        {"S11(", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: '('"},
        {"S11\xC9", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: '\xC9'"},
        // A text that ends inside the three specifier characters has no bit letter.
        {"S", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: ''"},
        {"S1", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: ''"},
        {"(S11A", KT_ERR_VRC_PRIORITY_RULE, "VRC: Bad priority string format - parenthesis mismatch:\n'(S11A'"},
        {"S11A)", KT_ERR_VRC_PRIORITY_RULE, "VRC: Bad priority string format - parenthesis mismatch:\n'S11A)'"},
        {"S11A+ S12B", KT_ERR_CDF_ELEMENT_RANGE, "VRC: Invalid priority string item: ' S12B'"},
        {"R11A", KT_ERR_CDF_ELEMENT_RANGE, "VRC: Invalid priority string item: 'R11A'"},
        // A level or item of 14 (digit F) is more than a term carries.
        {"SF1A", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string item: 'SF1A'"},
        {"S11A.S1FA", KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string item: 'S1FA'"},
    };
    for (const auto &c : cases) {
        SendBuffer buffer;
        ASSERT_EQ(kt::vrc::AddSendBuffer(buffer, "AB", 0), KT_OK);
        EXPECT_EQ(AddPriorityRule(country_, c.rule, buffer), c.status) << c.rule;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position()),
                  std::string("AB\0", 3))
            << c.rule;
        const std::string errors = kt::test::NewestErrorTexts();
        EXPECT_NE(errors.find(c.detail), std::string::npos) << c.rule << "\n" << errors;
    }
}

// 204 terms and four operators fill the 1024 bytes exactly; one operator more
// does not fit.
TEST_F(VrcRulesTest, CodeOf1024BytesFitsAnd1025IsRefused) {
    std::string rule;
    for (int n = 0; n < 204; ++n) rule += "S11A";
    rule += "!!!!";
    StatusCode status = KT_OK;
    const Bytes got = Appended(rule, &status);
    ASSERT_EQ(status, KT_OK);
    ASSERT_EQ(got.size(), 2u + 1024u);
    EXPECT_EQ(got[0], 0x00);
    EXPECT_EQ(got[1], 0x04);
    EXPECT_EQ(Bytes(got.end() - 4, got.end()), Bytes(4, kNot));

    for (const std::string &longer : {rule + "!", "!" + rule, rule + "S11A"}) {
        SendBuffer buffer;
        EXPECT_EQ(AddPriorityRule(country_, longer.c_str(), buffer), KT_ERR_VRC_PRIORITY_RULE);
        EXPECT_EQ(buffer.Position(), 0u);
        EXPECT_NE(kt::test::NewestErrorTexts().find("VRC: Parsed priority string exceeds available storage space"),
                  std::string::npos);
    }
}

// The detail quotes a long rule text cut, not the whole of it.
TEST_F(VrcRulesTest, DetailQuotesALongRuleCut) {
    const std::string rule = "(" + std::string(900, '!');
    SendBuffer buffer;
    EXPECT_EQ(AddPriorityRule(country_, rule.c_str(), buffer), KT_ERR_VRC_PRIORITY_RULE);
    const std::string errors = kt::test::NewestErrorTexts(1);
    EXPECT_NE(errors.find("parenthesis mismatch:\n'(!!!"), std::string::npos) << errors;
    EXPECT_LT(errors.size(), 500u);
}

TEST_F(VrcRulesTest, RulesFollowEachOtherInTheSendBuffer) {
    SendBuffer buffer;
    ASSERT_EQ(AddPriorityRule(country_, "S11A", buffer), KT_OK);
    ASSERT_EQ(AddPriorityRule(country_, "", buffer), KT_OK);
    ASSERT_EQ(AddPriorityRule(country_, "!L11B", buffer), KT_OK);
    const Bytes expected = {5, 0, kStreet, 0, 0, kNo, 9, 0, 0, 6, 0, kNot, kPlace, 0, 0, kNo, 20};
    EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Position()), expected);
}

class VrcRulesSqueeze : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

// A send buffer that cannot grow: -1001 with the send buffer's detail, the
// buffer as it was, nothing leaked.
TEST_F(VrcRulesSqueeze, BufferThatCannotGrowGivesNoMemory) {
    kt::test::IniText cdf(kt::test::kVrcRuleCountryText);
    ASSERT_TRUE(cdf.ok());
    CountryData *country = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&country, cdf.get(), kt::test::kVrcRuleCountryId, nullptr, 0, nullptr),
              KT_OK);
    const uint64_t blocksBefore = kt::test::Usage().qwDataCount;
    const uint64_t saved = gdwMaxMemBytes;
    {
        SendBuffer buffer;
        const std::string full(1020, 'x');
        ASSERT_EQ(kt::vrc::AddSendBuffer(buffer, full.c_str(), 0), KT_OK);  // 1021 of 1024 bytes used
        const std::string before(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
        _LockGrab(&ghMemStatsLock);
        gdwMaxMemBytes = gdwUsedMemBytes;
        _LockRelease(&ghMemStatsLock);
        EXPECT_EQ(AddPriorityRule(country, "S11A", buffer), KT_ERR_NO_MEMORY);
        _LockGrab(&ghMemStatsLock);
        gdwMaxMemBytes = saved;
        _LockRelease(&ghMemStatsLock);
        EXPECT_NE(kt::test::NewestErrorTexts().find("VRC: Couldn't extend send buffer"), std::string::npos);
        EXPECT_EQ(buffer.Capacity(), 1024u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position()), before);
        EXPECT_EQ(AddPriorityRule(country, "!", buffer), KT_OK) << "three bytes still fit";
    }
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocksBefore);
    KTCDF_Delete(country);
}

}  // namespace vrc_rules_compile_test
