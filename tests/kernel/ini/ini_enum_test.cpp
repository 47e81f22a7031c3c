// Enumerating sections and keys, the current section, and pushing and
// popping whole environments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kt_ini.h"

namespace {

using kt::test::ScopedIni;

// Walks through sections and keys with calls that start afresh on 1 and go on with 0, the position
// being kept in the environment. Enumerating keys needs a current section, which a find or a
// successful lookup sets and a restarted section enumeration drops. Editing the text ends a
// running enumeration, while pushing and popping the environment brings its position back.
class IniEnumTest : public kt::test::KernelTest {};

// A size below 80 tries out shortened names; it must not exceed the local buffer. The call that
// ends the enumeration also empties the buffer.
std::vector<std::string> Sections(HINI env, size_t size = 80) {
    std::vector<std::string> names;
    char buffer[80];
    for (int more = KTIniGetSectionEx(env, 1, buffer, size); more; more = KTIniGetSectionEx(env, 0, buffer, size)) {
        names.emplace_back(buffer);
    }
    EXPECT_STREQ(buffer, "");
    return names;
}

std::vector<std::string> Keys(HINI env) {
    std::vector<std::string> keys;
    char buffer[80];
    for (int more = KTIniGetKeyEx(env, 1, buffer, sizeof buffer); more; more = KTIniGetKeyEx(env, 0, buffer, sizeof buffer)) {
        keys.emplace_back(buffer);
    }
    return keys;
}

TEST_F(IniEnumTest, SectionsComeInTextOrder) {
    // A header must start its line and have a closing bracket, so the comment, the indented [C]
    // and "[ no close" are passed over. The name ends at the first bracket, which makes "[D]]"
    // plain D.
    ScopedIni ini("; [not]\n[A]\nx=1\n[B*]\n [C]\n[ no close\n[D]]\n[LongerName]");
    char buffer[8] = "x";
    EXPECT_EQ(KTIniGetSectionEx(ini.get(), 0, buffer, sizeof buffer), 0);  // an enumeration must restart first
    EXPECT_EQ(Sections(ini.get()), (std::vector<std::string>{"A", "B*", "D", "LongerName"}));
    // Five bytes hold four characters and the terminator, so LongerName comes back as Long.
    EXPECT_EQ(Sections(ini.get(), 5), (std::vector<std::string>{"A", "B*", "D", "Long"}));
    ScopedIni empty("");
    EXPECT_TRUE(Sections(empty.get()).empty());
}

TEST_F(IniEnumTest, KeysOfTheCurrentSectionSkipCommentsAndContinuations) {
    ScopedIni ini("[S]\nAlpha=1\n+cont=2\n; note=3\n\n\nbeta=4\n\xC9t\xE9=5\n=6\n_x=7\nno equals\n9lives=8\n[T]\nt=1");
    char buffer[16];
    EXPECT_EQ(KTIniGetKeyEx(ini.get(), 1, buffer, sizeof buffer), 0);  // no current section yet
    ASSERT_EQ(KTIniFindSectionEx(ini.get(), "S"), 1);
    // Also left out are "=6" without a name, "_x" with its leading underscore and the line without
    // an equals sign; a leading digit or a byte above 127 is accepted.
    EXPECT_EQ(Keys(ini.get()), (std::vector<std::string>{"Alpha", "beta", "\xC9t\xE9", "9lives"}));
    // The enumeration keeps the current section for lookups without one.
    EXPECT_EQ(ini.Get(nullptr, "beta"), "4");
    ASSERT_EQ(KTIniFindSectionEx(ini.get(), "T"), 1);
    EXPECT_EQ(Keys(ini.get()), std::vector<std::string>{"t"});
}

TEST_F(IniEnumTest, CurrentSectionIsTheHeaderAsWritten) {
    ScopedIni ini("[GB*]\nA=1\n[KTDefault]\nB=2\n");
    char buffer[16];
    EXPECT_EQ(KTIniCurrentSectionEx(ini.get(), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ini.Get("GBR", "A"), "1");
    EXPECT_EQ(KTIniCurrentSectionEx(ini.get(), buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "GB*");
    // B is not in [GB*], so the lookup falls back to [KTDefault], and that becomes the current
    // section.
    EXPECT_EQ(ini.Get("GBR", "B"), "2");
    // A name cut to fit still counts as success.
    EXPECT_EQ(KTIniCurrentSectionEx(ini.get(), buffer, 4), 1);
    EXPECT_STREQ(buffer, "KTD");
    // Enumerating sections drops the current one.
    KTIniGetSectionEx(ini.get(), 1, buffer, sizeof buffer);
    EXPECT_EQ(KTIniCurrentSectionEx(ini.get(), buffer, sizeof buffer), 0);
}

TEST_F(IniEnumTest, AChangeOfTheTextEndsAnEnumeration) {
    ScopedIni ini("[A]\n[B]\n[C]\n");
    char buffer[8];
    ASSERT_EQ(KTIniGetSectionEx(ini.get(), 1, buffer, sizeof buffer), 1);
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "A", "key", "a value long enough to move the text"), KT_OK);
    EXPECT_EQ(KTIniGetSectionEx(ini.get(), 0, buffer, sizeof buffer), 0);
    ASSERT_EQ(KTIniFindSectionEx(ini.get(), "A"), 1);
    ASSERT_EQ(KTIniGetKeyEx(ini.get(), 1, buffer, sizeof buffer), 1);
    // The edit is in B, behind the section being enumerated, and still ends the enumeration of the
    // keys of A.
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "B", "other", "x"), KT_OK);
    EXPECT_EQ(KTIniGetKeyEx(ini.get(), 0, buffer, sizeof buffer), 0);
}

TEST_F(IniEnumTest, PushAndPopSaveTheEnumerationState) {
    ScopedIni ini("[A]\n[B]\n[C]\n");
    char buffer[8];
    ASSERT_EQ(KTIniGetSectionEx(ini.get(), 1, buffer, sizeof buffer), 1);
    IniEnv saved;
    KTIniPushEnvEx(&saved, ini.get(), 0);
    // Pushing with 0 leaves the text in use. This full pass moves the position to the end, and the
    // pop puts it back behind A, so B comes next.
    EXPECT_EQ(Sections(ini.get()).size(), 3u);
    KTIniPopEnvEx(&saved, ini.get());
    ASSERT_EQ(KTIniGetSectionEx(ini.get(), 0, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "B");
}

TEST_F(IniEnumTest, PushWithClearLendsTheEnvironmentToAnotherText) {
    ScopedIni ini("[A]\nk=first\n");
    KTIniModeEx(ini.get(), KT_INI_NO_DEFAULT);
    KTIniKeyPrefixEx(ini.get(), "P");
    IniEnv saved;
    KTIniPushEnvEx(&saved, ini.get(), 1);
    EXPECT_EQ(ini.get()->psText, nullptr);
    EXPECT_EQ(ini.get()->dwMode, 0u);
    ini.Load("[A]\nk=second\n");
    EXPECT_EQ(ini.Get("A", "k"), "second");
    // The second text is closed while the environment still refers to it, because the pop puts the
    // saved fields back.
    KTIniCloseEx(ini.get());
    KTIniPopEnvEx(&saved, ini.get());
    EXPECT_EQ(ini.get()->dwMode, KT_INI_NO_DEFAULT);
    EXPECT_STREQ(ini.get()->sKeyPrefix, "P");
    // The restored prefix is removed first, since the text holds a plain k.
    KTIniKeyPrefixEx(ini.get(), nullptr);
    EXPECT_EQ(ini.Get("A", "k"), "first");
}

}  // namespace
