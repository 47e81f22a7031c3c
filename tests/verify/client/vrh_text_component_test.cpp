// The support library's component: registration and hook nodes linked once
// however often VRHInit runs, standard texts from the module "VRHErrors" for
// the codes it serves and none for others, and no warning codes.
#include <gtest/gtest.h>

#include <string>

#include "kt_general.h"
#include "kt_status_verify.h"
#include "kt_vrh_text.h"
#include "support/kernel_fixture.h"

namespace kt::test::vrh_component {
namespace {

// How often a callback is linked on a chain, and at which place (from the
// head, -1 when absent) it was first found.
struct VrhChainPlace {
    int links = 0;
    int place = -1;
};

VrhChainPlace FindOnChain(HookNode *chain, KTHookFn callback) {
    VrhChainPlace found;
    int n = 0;
    for (HookNode *node = chain; node != nullptr; node = node->ptNext, ++n) {
        if (node->pfnCallback != callback) continue;
        if (found.links++ == 0) found.place = n;
    }
    return found;
}

int ChainLength(HookNode *chain) {
    int n = 0;
    for (HookNode *node = chain; node != nullptr; node = node->ptNext) ++n;
    return n;
}

int CountOf(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

const char *OtherText(int) { return nullptr; }
int OtherLevel(int) { return 0; }

using VrhComponent = KernelTest;

TEST_F(VrhComponent, InitTwiceListsOnceAndLinksEachNodeOnce) {
    const auto text = reinterpret_cast<KTHookFn>(&VRHErrorMessage);
    const auto level = reinterpret_cast<KTHookFn>(&VRHErrorLevel);
    VRHInit();
    EXPECT_EQ(FindOnChain(gptErrMsgChain, text).links, 1);
    EXPECT_EQ(FindOnChain(gptErrLvlChain, level).links, 1);

    // Another provider linked since: a second VRHInit leaves the nodes where
    // they are, behind it.
    HookNode otherText{};
    HookNode otherLevel{};
    KTLibraryHook(&gptErrMsgChain, &otherText, reinterpret_cast<KTHookFn>(&OtherText));
    KTLibraryHook(&gptErrLvlChain, &otherLevel, reinterpret_cast<KTHookFn>(&OtherLevel));
    const int textLength = ChainLength(gptErrMsgChain);
    const int levelLength = ChainLength(gptErrLvlChain);
    const VrhChainPlace textBefore = FindOnChain(gptErrMsgChain, text);
    const VrhChainPlace levelBefore = FindOnChain(gptErrLvlChain, level);
    VRHInit();
    EXPECT_EQ(ChainLength(gptErrMsgChain), textLength);
    EXPECT_EQ(ChainLength(gptErrLvlChain), levelLength);
    EXPECT_EQ(FindOnChain(gptErrMsgChain, text).place, textBefore.place);
    EXPECT_EQ(FindOnChain(gptErrLvlChain, level).place, levelBefore.place);
    EXPECT_EQ(FindOnChain(gptErrMsgChain, text).links, 1);
    EXPECT_EQ(FindOnChain(gptErrLvlChain, level).links, 1);
    KTLibraryHook(&gptErrMsgChain, &otherText, nullptr);
    KTLibraryHook(&gptErrLvlChain, &otherLevel, nullptr);

    EXPECT_EQ(CountOf(gsLibVer, "ktvrhld 1.00(1.44.9.35)"), 1) << gsLibVer;
}

TEST_F(VrhComponent, StandardTextsComeFromTheModule) {
    VRHInit();
    const int named[] = {KT_ERR_VRC_NOT_STARTED,  KT_ERR_VRU_BAD_FUNCTION,    KT_ERR_VOV_TERMINATED,
                         KT_ERR_VRC_MAX_MATCHES,  KT_ERR_VRC_TIME_LIMIT,      KT_ERR_VRC_SETTING_INVALID,
                         KT_ERR_VOV_EQUIV_INVALID, KT_ERR_VOV_SCRIPT_SYNTAX,  KT_ERR_VOV_EQUIV_CLASH,
                         KT_ERR_VOV_EQUIV_STORED, KT_ERR_VOV_NO_INSTANCE,     KT_ERR_VRC_CLEANING_ACTION,
                         KT_ERR_BATCH_INPUT_LINES, KT_ERR_BATCH_INPUT_SPEC,   KT_ERR_VRC_COUNTRY_NOT_SUPPORTED,
                         KT_ERR_VRC_PRIORITY_RULE};
    for (int code : named) {
        const char *found = VRHErrorMessage(code);
        ASSERT_NE(found, nullptr) << code;
        const std::string text = found;  // the lookup's buffer is reused by KTErrMsg
        EXPECT_GT(text.size(), 5u) << code;
        EXPECT_NE(text, "Verification support error") << code;
        EXPECT_EQ(KTErrMsg(code), text) << code;
    }
    EXPECT_STREQ(VRHErrorMessage(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED), "Country not supported");

    // The codes of the module that no component raises have a neutral text.
    for (int code : {-12103, -12102, -8648, -8647, -8645, -8644, -8643, -8642, -8641, -8640, -8632, -8631}) {
        const char *found = VRHErrorMessage(code);
        ASSERT_NE(found, nullptr) << code;
        EXPECT_STREQ(found, "Verification support error") << code;
        EXPECT_STREQ(KTErrMsg(code), "Verification support error") << code;
    }

    // Codes outside its list are left to the next provider: the neighbours
    // of each range.
    for (int code : {-8603, -8605, -8618, -8620, -8621, -8625, -8630, -8633, -8639, -8646, -8649, -8703, -8710,
                     -8714, -12100, -12105, 0, -1001}) {
        EXPECT_EQ(VRHErrorMessage(code), nullptr) << code;
    }
}

TEST_F(VrhComponent, NoCodeIsAWarning) {
    VRHInit();
    for (int code : {KT_ERR_VRC_PRIORITY_RULE, KT_ERR_VOV_TERMINATED, KT_ERR_VRC_NOT_STARTED, -1, 0, 5}) {
        EXPECT_EQ(VRHErrorLevel(code), 0) << code;
    }
    EXPECT_EQ(KTErrLvl(KT_ERR_VRC_TIME_LIMIT), 0);
}

}  // namespace
}  // namespace kt::test::vrh_component
