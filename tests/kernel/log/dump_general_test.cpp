// The general resources of KTGENLD: the error-text provider on the kernel's
// chain, the registration of the component, and the application trace level
// read from an ini environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kt_dump.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::KernelTest;

int ChainLength() {
    int count = 0;
    for (HookNode *node = gptErrMsgChain; node != nullptr; node = node->ptNext) ++count;
    return count;
}

TEST_F(KernelTest, RegisterResourcesLinksOneProviderAndRegistersTheComponent) {
    const int before = ChainLength();
    EXPECT_EQ(KTGeneral_RegisterResources(), KT_OK);
    ASSERT_EQ(ChainLength(), before + 1);
    // The node goes to the front of the chain.
    const KTErrMsgFn provider = reinterpret_cast<KTErrMsgFn>(gptErrMsgChain->pfnCallback);
    EXPECT_EQ(KTGeneral_RegisterResources(), KT_OK);
    EXPECT_EQ(ChainLength(), before + 1);
    EXPECT_NE(std::strstr(gsLibVer, "ktgenld 1.00"), nullptr) << gsLibVer;

    // Codes outside its ranges are left to the next provider.
    for (int code : {-8504, -8499, -2899, -2912, 0, -1001}) {
        EXPECT_EQ(provider(code), nullptr) << code;
    }
    // Inside its ranges it asks the language resource file. The Overlay
    // client's module belongs to this component, which is registered now;
    // the housekeeping module's owner is not, and the kernel then falls
    // back to its generic text.
    for (int code : {-2911, -2900}) {
        const char *text = provider(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(std::strstr(text, "Overlay"), nullptr) << text;
    }
    for (int code : {-8503, -8500}) {
        EXPECT_EQ(provider(code), nullptr) << code;
    }
    EXPECT_STREQ(KTErrMsg(-8504), "Error -8504");
    KTGENLD_ResourceDummy();
}

class TraceLevelTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(tmp_.ok());
        std::snprintf(savedSection_, sizeof savedSection_, "%s", gsIniSection);
        std::snprintf(gsIniSection, sizeof gsIniSection, "%s", "DumpApp");
    }
    void TearDown() override {
        KTIniCloseEx(&env_);
        std::snprintf(gsIniSection, sizeof gsIniSection, "%s", savedSection_);
        KernelTest::TearDown();
    }

    IniEnv env_{};
    kt::test::TempDir tmp_;
    char savedSection_[sizeof gsIniSection] = {};
};

TEST_F(TraceLevelTest, ReadAllFromIniSetsTheTraceLevelFromTheApplicationSection) {
    struct Case {
        const char *text;
        uint32_t level;
    };
    const Case cases[] = {
        {"[DumpApp]\nOther=4\n", 0},
        {"[DumpApp]\nAppTraceLevel=3\n", 3},
        {"[Other]\nAppTraceLevel=5\n[DumpApp]\nAppTraceLevel=0x10\n", 16},
        {"[KTDefault]\nAppTraceLevel=2\n[DumpApp]\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = tmp_.WriteFile("app.ini", c.text);
        KTIniCloseEx(&env_);
        ASSERT_EQ(KTIniOpenEx(&env_, path.c_str()), KT_OK);
        gwAppTraceLevel = 99;
        EXPECT_EQ(KTGEN_ReadAllFromIni(&env_), c.level);
        EXPECT_EQ(gwAppTraceLevel, c.level);
    }
    // No environment: the default.
    gwAppTraceLevel = 99;
    EXPECT_EQ(KTGEN_ReadAllFromIni(nullptr), 0u);
    EXPECT_EQ(gwAppTraceLevel, 0u);
}

}  // namespace
