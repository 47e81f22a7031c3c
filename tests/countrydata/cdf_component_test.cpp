// The country data component as the kernel sees it: its registration, the
// texts of its status codes from the module "CDFErrors" of the project's
// language file, its warnings, and the module "CDFText" looked up again
// when the kernel reloads resources.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "countrydata/cdf_component.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_countrydata.h"
#include "support/kernel_fixture.h"
#include "support/resource_fixture.h"

namespace {

class CdfComponent : public kt::test::KernelTest {};

// The codes that the error-text provider answers.
std::set<int> AnsweredCodes() {
    // The two gaps are deliberate: -3706, -3705 and -3709 are absent, so the sweep below expects a
    // null pointer for them. With the ten codes from the loop the set holds 16.
    std::set<int> codes = {-3708, -3707, -3704, -3703, -3702, -3701};
    for (int code = -3810; code <= -3801; ++code) codes.insert(code);
    return codes;
}

TEST_F(CdfComponent, RegistersOnceAndAnswersItsTextsAndLevels) {
    // This check has to come before the first registration. The generic text here and the specific
    // one for the same code further down together show that registering is what brings the text
    // in.
    EXPECT_STREQ(KTErrMsg(KT_ERR_CDF_CONFIG_ENTRY), "Error -3707");  // not linked before
    kt::cdf::RegisterCountryData();
    kt::cdf::RegisterCountryData();
    const std::string libraries = gsLibVer;
    EXPECT_NE(libraries.find("ktcdild 4.50(1.213.1.49=+)"), std::string::npos) << libraries;
    // The first and last positions agree only if the name occurs once, so a second entry from the
    // repeated call would fail here. They would also agree if the name were absent, which the
    // check before rules out.
    EXPECT_EQ(libraries.find("ktcdild"), libraries.rfind("ktcdild")) << libraries;

    EXPECT_STREQ(KTErrMsg(KT_ERR_CDF_CONFIG_ENTRY), "The country data lacks an entry that the data ID needs");
    EXPECT_STREQ(KTErrMsg(KT_WARN_FMT_ELEMENT_DROPPED), "An element could not be printed");
    // -3705 is not the provider's: the kernel's last resort answers.
    EXPECT_EQ(kt::cdf::CountryDataErrorText(KT_ERR_CDF_INVALID_OBJECT), nullptr);
    EXPECT_STREQ(KTErrMsg(KT_ERR_CDF_INVALID_OBJECT), "Error -3705");

    for (int code : {-3810, -3809, -3806, -3805}) EXPECT_EQ(KTErrLvl(code), 1) << code;
    // A level does not depend on the provider having a text: -3711 is not among the answered codes
    // and still yields 0.
    for (int code : {-3808, -3807, -3804, -3801, -3711, -3707, -3701}) EXPECT_EQ(KTErrLvl(code), 0) << code;
}

TEST_F(CdfComponent, EveryCodeThatTheProviderAnswersHasItsText) {
    kt::cdf::RegisterCountryData();
    std::ifstream in(std::string(KT_TEST_SOURCE_DIR) + "/include/kt_status_countrydata.h");
    const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Group 2 takes the number inside the parentheses, so a define ending in (-3707) gives -3707.
    // A value written without parentheses is not matched.
    const std::regex define(R"(#define\s+(KT_\w+)\s+\((-?\d+)\))");
    std::set<int> named;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator(); ++it) {
        named.insert(std::stoi((*it)[2]));
    }
    // The set counts distinct values, so two names with one number count once. A header that could
    // not be opened leaves the set empty and fails here. Adding a code with a new value means
    // raising this number.
    EXPECT_EQ(named.size(), 21u);
    const std::set<int> answered = AnsweredCodes();
    // The range runs past both ends of the answered codes, -3810 and -3701, so that a text for a
    // neighbouring code is noticed too.
    for (int code = -3820; code <= -3690; ++code) {
        const char *text = kt::cdf::CountryDataErrorText(code);
        if (answered.count(code) == 0) {
            EXPECT_EQ(text, nullptr) << code;
            continue;
        }
        EXPECT_EQ(named.count(code), 1u) << code << " has no name";
        // Null needs its own check, because the string comparison below treats a null pointer as
        // different from "" and would pass.
        ASSERT_NE(text, nullptr) << code << ": add its text to resources/ktaddr_texts.txt";
        EXPECT_STRNE(text, "") << code;
    }
}

class CdfComponentTexts : public kt::test::ResourceTest {};

TEST_F(CdfComponentTexts, TextModuleFollowsTheLanguageFile) {
    kt::test::ResourceWriter english = kt::test::SampleResourceFile();
    // Only this file gets the module, and its texts count from 0: "Premise" is 0 and "Street" is
    // 1.
    english.AddNumbered("CDFText", "ktcdild 4.50", {"Premise", "Street"});
    Install(english, 44);
    Install(kt::test::SampleResourceFile("Francais"), 33);
    ASSERT_EQ(Begin(), KT_OK);
    kt::cdf::RegisterCountryData();
    const ResModuleHandle module = kt::cdf::CountryDataTextModule();
    ASSERT_NE(module, KT_RES_NO_MODULE);
    char text[32];
    EXPECT_STREQ(_ResStringX(module, 1, text, sizeof text), "Street");

    // The file installed under 33 has no "CDFText", so the lookup must give up the handle it found
    // under 44.
    ASSERT_EQ(_ResSelect(33), KT_OK);
    EXPECT_EQ(kt::cdf::CountryDataTextModule(), KT_RES_NO_MODULE);
    ASSERT_EQ(_ResSelect(44), KT_OK);
    // The handle is asked for again instead of reusing the one from before the two switches.
    EXPECT_STREQ(_ResStringX(kt::cdf::CountryDataTextModule(), 0, text, sizeof text), "Premise");
}

}  // namespace
