// Opening the language file: its name and place, failures, the language
// number, lookups while it is closed, switching languages and the list of
// installed language files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ini/kt_ini_startup.h"
#include "kernel/resources/kt_resource_text.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_dataset.h"
#include "kt_list.h"
#include "support/map_settings.h"
#include "support/resource_fixture.h"

namespace {

using kt::test::ResourceTest;
using kt::test::ResourceWriter;
using kt::test::SampleResourceFile;

// Entry 0 is the newest one in the log. The text starts out empty, so it is well defined even if
// the query writes nothing.
std::string NewestError() {
    char text[512] = "";
    KTErrorLogGetEx(KT_ERRQUERY_ALL, 0, text, sizeof text);
    return text;
}

// "(null)" keeps a failed read apart from an empty text, which comes back as "". Texts of more
// than 63 characters would be cut here.
std::string Text(ResModuleHandle module, uint32_t number) {
    char buffer[64];
    const char *text = _ResStringX(module, number, buffer, sizeof buffer);
    return text != nullptr ? text : "(null)";
}

class ResourceOpenTest : public ResourceTest {};

TEST_F(ResourceOpenTest, ReadsTheApplicationsFileOfTheLanguageInTheProgramDirectory) {
    const std::string program = dir_.MakeDir("prog");
    // The three files differ in their titles, so gsLanguageTitle tells which one was opened. The
    // name is the application's in lower case, with the language number in three digits as its
    // ending.
    ASSERT_TRUE(SampleResourceFile("Farol").WriteFile(program + "/ktfarol.044"));
    ASSERT_TRUE(SampleResourceFile("Decoy").WriteFile(dir_.Join("ktfarol.044")));  // the working directory
    ASSERT_TRUE(SampleResourceFile("Other").WriteFile(program + "/ktfarol.033"));
    const StatusCode begun = KTBeginLibrary("KTFarol", "1.00", ":1 :1.0", kFlags, nullptr, nullptr);
    // The program directory does not point to "prog" yet, so the opening during start-up may fail.
    // That one error is accepted, because the opening under test is the explicit one below.
    ASSERT_TRUE(begun == KT_OK || begun == KT_ERR_RESOURCE_FILE) << begun;
    std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", program.c_str());
    ASSERT_EQ(gwLanguageCode, 44u);
    ASSERT_EQ(ResourceOpen(), KT_OK);
    EXPECT_STREQ(gsLanguageTitle, "Farol");
}

TEST_F(ResourceOpenTest, MissingFileFailsAndLookupsDoNotRetry) {
    EXPECT_EQ(Begin(), KT_ERR_RESOURCE_FILE);
    EXPECT_NE(NewestError().find(dir_.Join("kttest.044")), std::string::npos) << NewestError();
    EXPECT_STREQ(gsLanguageTitle, "");
    EXPECT_EQ(gxKrnMain, KT_RES_NO_MODULE);
    // Without a file, an error text comes from a built-in constant if there is one, otherwise from
    // the number. The missing language file needs such a constant, since its own text could not be
    // read from the file.
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Error -1001");
    EXPECT_STREQ(KTErrMsg(KT_ERR_RESOURCE_FILE), "Could not locate language file");

    // The file appears: lookups still do not try again, a new opening does.
    Install(SampleResourceFile());
    // The failed opening is remembered, which spares each later lookup another search on the disk.
    // Only ResourceOpen clears that state.
    EXPECT_EQ(_ResModule("Texts", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    ASSERT_EQ(ResourceOpen(), KT_OK);
    EXPECT_EQ(Text(_ResModule("Texts", KT_RES_KIND_NUMBER), 0), "zero");
}

TEST_F(ResourceOpenTest, DamagedFilesFailWithCorrupt) {
    // The cases are made from a good file: 60 bytes are fewer than the 92 of a header, and
    // changing b[11], the last byte of the magic, shows that all 12 bytes are compared.
    const std::vector<uint8_t> good = SampleResourceFile().Build();
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *marks;  // ">" a failure found here, ">>" one passed on (the failed read)
    } cases[] = {
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 60), ">> "},
        {"empty", {}, ">> "},
        {"wrong magic", [&] { auto b = good; b[11] = '\r'; return b; }(), "> "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *file = std::fopen(dir_.Join("kttest.044").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // An empty vector may have a null data pointer, so the write is skipped and the file stays
        // at length zero.
        if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
        // Begin opens the file as part of start-up. Once a library is counted, only the file is
        // opened again, so the start-up is not repeated for each case.
        if (gwLibCount == 0) {
            EXPECT_EQ(Begin(), KT_ERR_RESOURCE_FILE);
        } else {
            EXPECT_EQ(ResourceOpen(), KT_ERR_RESOURCE_FILE);
        }
        const std::string newest = NewestError();
        // rfind with position 0 tests the start of the text only. The blank in the marks matters:
        // "> " is not the beginning of ">> ", so the two kinds cannot be confused.
        EXPECT_EQ(newest.rfind(c.marks, 0), 0u) << newest;
        EXPECT_NE(newest.find("(corrupt?)"), std::string::npos) << newest;
        EXPECT_EQ(_ResModule("Texts", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    }
}

TEST_F(ResourceOpenTest, FailedOpenClosesTheFileOpenBefore) {
    Install(SampleResourceFile());
    ASSERT_EQ(Begin(), KT_OK);
    // No file is installed for 49. Unlike _ResSelect, which goes back to the old language, a plain
    // ResourceOpen that fails leaves no file open and clears the title.
    gwLanguageCode = 49;
    EXPECT_EQ(ResourceOpen(), KT_ERR_RESOURCE_FILE);
    EXPECT_EQ(_ResModule("Texts", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    EXPECT_STREQ(gsLanguageTitle, "");
}

TEST_F(ResourceOpenTest, LanguageNumberComesFromTheSettingsWhileZero) {
    Install(SampleResourceFile("English"), 44);
    Install(SampleResourceFile("Nederlands"), 31);
    kt::test::MapSettings settings;
    settings.Set("Language", "31");
    const StatusCode begun = KTBeginLibrary("kttest", "1.00", ":1 :1.0", kFlags, nullptr, nullptr);
    ASSERT_TRUE(begun == KT_OK || begun == KT_ERR_RESOURCE_FILE) << begun;

    // Only a number of zero counts as "not chosen". The 44 in place therefore withstands both this
    // default of 33 and the 31 from the settings.
    _ResSetDefault(33);
    EXPECT_EQ(gwLanguageCode, 44u) << "a number is set already";
    // With the number back at zero, the opening reads "Language" from the settings, and the file
    // for 31 is used.
    gwLanguageCode = 0;
    ASSERT_EQ(ResourceOpen(), KT_OK);
    EXPECT_EQ(gwLanguageCode, 31u);
    EXPECT_STREQ(gsLanguageTitle, "Nederlands");

    gwLanguageCode = 0;
    // Now the default is taken, because the number is zero. The opening below then finds 44 in
    // place and no longer asks the settings, which still say 31.
    _ResSetDefault(44);
    EXPECT_EQ(gwLanguageCode, 44u) << "a host's choice before start-up wins";
    ASSERT_EQ(ResourceOpen(), KT_OK);
    EXPECT_STREQ(gsLanguageTitle, "English");
}

TEST_F(ResourceOpenTest, LookupsOpenAClosedFileForTheirOwnWork) {
    Install(SampleResourceFile());
    ASSERT_EQ(Begin(), KT_OK);
    const ResModuleHandle texts = _ResModule("Texts", KT_RES_KIND_NUMBER);
    ResourceClose();
    // A handle is a position in the file, so it stays good across closing and opening as long as
    // the file is the same.
    EXPECT_EQ(_ResModule("Texts", KT_RES_KIND_NUMBER), texts);
    EXPECT_EQ(Text(texts, 0), "zero");
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (English)");

    // A failed opening by a lookup reports nothing and stops later tries.
    ASSERT_EQ(std::remove(dir_.Join("kttest.044").c_str()), 0);
    // Puts a known entry at the top of the log. If the failed opening below reported anything,
    // that would be the newest entry instead of the marker.
    _ErrorSignal(-4242, "marker", 1);
    // Without a file the text is empty, as for an absent module, and not the "(null)" of a failed
    // read.
    EXPECT_EQ(Text(texts, 0), "");
    EXPECT_NE(NewestError().find("marker"), std::string::npos) << NewestError();
    Install(SampleResourceFile());
    EXPECT_EQ(Text(texts, 0), "");
    ASSERT_EQ(ResourceOpen(), KT_OK);
    EXPECT_EQ(Text(texts, 0), "zero");
}

TEST_F(ResourceOpenTest, TextsAfterTheLastShutDownComeFromTheFileOnDisk) {
    Install(SampleResourceFile());
    ASSERT_EQ(Begin(), KT_OK);
    const ResModuleHandle texts = _ResModule("Texts", KT_RES_KIND_NUMBER);
    ResourceClose();
    KTEndLibrary(0);
    // The last shut-down has taken the locks away, so the lookup below has to open and read the
    // file without them.
    ASSERT_EQ(gbLocksAvailable, 0u);
    EXPECT_EQ(Text(texts, 1), "one");
}

// ---- Switching languages -------------------------------------------------

int g_resLoadCalls = 0;
void CountResLoad() { ++g_resLoadCalls; }

class ResourceSelect : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        // "January" and "Janvier" have the same length, which helps to keep the two files alike in
        // layout; the switching test relies on that when it compares gxKrnMain.
        Install(SampleResourceFile("English", "January"), 44);
        Install(SampleResourceFile("Francais", "Janvier"), 33);
        ASSERT_EQ(Begin(), KT_OK);
        g_resLoadCalls = 0;
        // Hooked after Begin, so that the opening during start-up is not counted and each test
        // sees only the calls its own switch causes.
        KTLibraryHook(&gptResLoadChain, &node_, reinterpret_cast<KTHookFn>(CountResLoad));
    }
    void TearDown() override {
        // A null function takes the node off the chain. This has to happen while the fixture
        // lives, because the node is a member of it and the chain would otherwise point to freed
        // memory.
        KTLibraryHook(&gptResLoadChain, &node_, nullptr);
        ResourceTest::TearDown();
    }
    // Gives "(none)" when there is no text. A "#" in the result would mean that success was
    // reported without anything being written.
    static std::string MainText(uint32_t number) {
        char buffer[32] = "#";
        return kt::KernelMainText(number, buffer, sizeof buffer) ? buffer : "(none)";
    }
    HookNode node_{};
};

TEST_F(ResourceSelect, SwitchesTheWholeProcess) {
    EXPECT_EQ(MainText(5), "January");
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (English)");
    const ResModuleHandle before = gxKrnMain;

    EXPECT_EQ(_ResSelect(33), KT_OK);
    EXPECT_EQ(gwLanguageCode, 33u);
    EXPECT_STREQ(gsLanguageTitle, "Francais");
    // The chain runs once per switch, not once per module or text.
    EXPECT_EQ(g_resLoadCalls, 1);
    EXPECT_EQ(gxKrnMain, before) << "the same layout: the same position";
    EXPECT_EQ(MainText(5), "Janvier");
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (Francais)");
}

TEST_F(ResourceSelect, FailureKeepsTheOldLanguage) {
    EXPECT_EQ(_ResSelect(49), KT_ERR_RESOURCE_FILE);
    // The file that could not be opened is the newest entry, so going back to the old language
    // must not log anything after it.
    EXPECT_NE(NewestError().find("kttest.049"), std::string::npos) << NewestError();
    EXPECT_EQ(gwLanguageCode, 44u);
    EXPECT_STREQ(gsLanguageTitle, "English");
    EXPECT_EQ(g_resLoadCalls, 1) << "components look their modules up again";
    EXPECT_EQ(MainText(5), "January");
    // The old file is open again and usable, so the failed switch has left no remembered failure
    // that would stop lookups.
    EXPECT_EQ(Text(_ResModule("Texts", KT_RES_KIND_NUMBER), 0), "zero");
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (English)");
}

TEST_F(ResourceSelect, DataVersionTextTakesTheNewMonthNames) {
    // The data set may exist already. It is made only when absent and shut down only if this test
    // made it, so a set that belongs to others stays.
    const bool made = ghGlobalDataSet == nullptr;
    if (made) {
        ASSERT_EQ(kt::DataSetStartup(), KT_OK);
    }
    std::strcpy(ghGlobalDataSet->sDate, "12/01/2024");
    // Written straight into gsIniCheckDate, because that global is what the switch has to bring up
    // to date. "12/01/2024" is day first, so month 01 picks "January", which is text 5 of the
    // kernel's main module.
    KTDataSetVer(ghGlobalDataSet, gsIniCheckDate, sizeof gsIniCheckDate);
    ASSERT_STREQ(gsIniCheckDate, "12 January 2024");
    EXPECT_EQ(_ResSelect(33), KT_OK);
    // The test does not call KTDataSetVer again, so _ResSelect itself has to form the text anew.
    EXPECT_STREQ(gsIniCheckDate, "12 Janvier 2024");
    if (made) kt::DataSetShutdown();
}

TEST_F(ResourceSelect, KernelMainTextWritesNothingWhenThereIsNoText) {
    char buffer[8] = "#";
    // Unlike _ResStringX, which empties the buffer for an absent text, this call leaves it as it
    // was. A caller can put a default there first and ignore the result.
    EXPECT_FALSE(kt::KernelMainText(7, buffer, sizeof buffer)) << "beyond the module's texts";
    EXPECT_STREQ(buffer, "#");
    EXPECT_TRUE(kt::KernelMainText(0, buffer, sizeof buffer));
    // Eight bytes hold six characters, the '~' and a NUL. A cut text still counts as found.
    EXPECT_STREQ(buffer, "Applic~");
    gxKrnMain = KT_RES_NO_MODULE;
    std::strcpy(buffer, "#");
    EXPECT_FALSE(kt::KernelMainText(5, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "#");
}

// ---- Error texts -----------------------------------------------------------

class ResourceErrMsg : public ResourceTest {};

// nullptr means "not mine" and lets KTErrMsg go on to its last resort, the number.
const char *FromChain(int code) { return code == -4242 ? "from the chain" : nullptr; }

TEST_F(ResourceErrMsg, FileFirstThenConstantThenChainThenNumber) {
    ResourceWriter writer = SampleResourceFile();
    // A second module by code, with the right owner but another name. Its text for -4242 must not
    // turn up, because error texts come from "KTKernel_ErrMsg" alone.
    writer.AddCoded("Unused", kt::test::kKernelOwner, {{-4242, "not the kernel's module"}});
    Install(writer);
    ASSERT_EQ(Begin(), KT_OK);
    HookNode node{};
    KTLibraryHook(&gptErrMsgChain, &node, reinterpret_cast<KTHookFn>(FromChain));
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (English)");
    // The built-in constant for this code reads "Could not locate language file". Getting the
    // other text shows that the file is asked before the constant.
    EXPECT_STREQ(KTErrMsg(KT_ERR_RESOURCE_FILE), "No language file") << "the file's text wins";
    EXPECT_STREQ(KTErrMsg(-4242), "from the chain");
    EXPECT_STREQ(KTErrMsg(-4343), "Error -4343");
    // The node is a local variable, so it has to leave the chain before the test returns.
    KTLibraryHook(&gptErrMsgChain, &node, nullptr);
}

TEST_F(ResourceErrMsg, LongTextsKeep99CharactersAndTheTextBufferStaysUntouched) {
    ResourceWriter writer;
    writer.AddCoded("KTKernel_ErrMsg", kt::test::kKernelOwner, {{-1002, std::string(150, 'e')}});
    Install(writer);
    ASSERT_EQ(Begin(), KT_OK);
    KernelTls *tls = kt::CurrentKernelTls();
    // A mark in the thread's text buffer. A caller may still hold a text from _ResString while
    // asking for an error text, so KTErrMsg must not use that buffer. Its cut also differs: 99
    // characters are kept and no '~' is added.
    std::strcpy(tls->sResText, "kept");
    EXPECT_EQ(std::string(KTErrMsg(-1002)), std::string(99, 'e'));
    EXPECT_STREQ(tls->sResText, "kept");
}

TEST_F(ResourceErrMsg, ModuleIsLookedUpAgainAfterEachStartUp) {
    Install(SampleResourceFile("First"));
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (First)");
    ResourceClose();
    KTEndLibrary(0);

    ResourceWriter second;
    // The extra module in front moves "KTKernel_ErrMsg" to another position. A handle kept from
    // the first start-up would then point to the wrong place, so it has to be looked up afresh.
    second.AddNumbered("Padding", kt::test::kKernelOwner, {"moves every module"});
    second.AddCoded("KTKernel_ErrMsg", kt::test::kKernelOwner, {{-1001, "Out of memory (Second)"}});
    Install(second);
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_MEMORY), "Out of memory (Second)");
}

// ---- The installed language files -----------------------------------------

std::vector<std::pair<std::string, int>> Entries(HLIST list) {
    std::vector<std::pair<std::string, int>> out;
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t i = 0; i < count; ++i) {
        ResFileEntry entry{};
        KTListGet(list, i, &entry);
        out.emplace_back(entry.sTitle, entry.iLanguage);
    }
    return out;
}

TEST_F(ResourceTest, ResFilesListsTheInstalledLanguages) {
    Install(SampleResourceFile("English"), 44);
    Install(SampleResourceFile("francais"), 33);
    Install(SampleResourceFile("Deutsch"), 49);
    Install(SampleResourceFile("Other"), 44, "other");
    std::vector<uint8_t> bad = SampleResourceFile().Build();
    bad[0] = 'X';
    dir_.WriteFile("kttest.045", std::string(bad.begin(), bad.end()));  // no magic
    dir_.WriteFile("kttest.046", "KTResource\r\n");                      // shorter than a header
    dir_.WriteFile("kttest.ini", "[kttest]\n");                          // no digit
    dir_.MakeDir("kttest.047");                                          // a directory
    ASSERT_EQ(Begin(), KT_OK);

    HLIST list = _ResFiles(nullptr);
    ASSERT_NE(list, nullptr);
    // Sorted by title, neither by number nor in the order of installing. The file of "other" is
    // left out although it lies in the same directory.
    const std::vector<std::pair<std::string, int>> expected = {{"Deutsch", 49}, {"English", 44}, {"francais", 33}};
    EXPECT_EQ(Entries(list), expected);
    uint32_t size = 0;
    KTListSize(list, &size);
    // The size is in bytes for the whole list: three entries of 40 bytes each. A change to the
    // layout of ResFileEntry shows up here.
    EXPECT_EQ(size, 120u);
    // Each list returned by _ResFiles belongs to the caller, who has to delete it.
    KTListDelete(list);

    list = _ResFiles("other");
    EXPECT_EQ(Entries(list), (std::vector<std::pair<std::string, int>>{{"Other", 44}}));
    KTListDelete(list);

    std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", dir_.Join("missing").c_str());
    // An empty name stands for the running application, as nullptr does above.
    list = _ResFiles("");
    ASSERT_NE(list, nullptr) << "an empty list when the directory cannot be listed";
    EXPECT_TRUE(Entries(list).empty());
    KTListDelete(list);
}

}  // namespace
