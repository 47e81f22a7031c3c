// Changing ini texts: setting, adding and deleting keys, continuation lines,
// deleting, appending and copying sections, and growth without memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::ScopedIni;

// Checks edits by comparing the whole ini text after each call, so a misplaced line break or a
// touched neighbour shows up as well as a wrong value. The calls share one environment, whose
// cursor links them: writing or reading a value sets the place where the next continuation line
// goes, while a deletion or a failed lookup leaves no such place. SentinelIntact is checked after
// edits that move the end of the text. A second fixture repeats the growing edits under a memory
// limit.
class IniEditTest : public kt::test::KernelTest {};

// One call covers replacing, adding and deleting, the last by a null value. Deleting a key or
// section that is not there still returns KT_OK and changes nothing.
TEST_F(IniEditTest, SetStrPlacesKeysAsTheTextRequires) {
    struct Case {
        const char *name;
        const char *before;
        const char *section;
        const char *key;
        const char *value;
        const char *after;
    };
    // Rows differ in where line breaks end up. Deleting L from "[S]\nL=a" also takes the break
    // before it, leaving "[S]", while a new section is followed by an empty line. A key matches
    // without regard to case and keeps its spelling in the text, so setting "l" gives "L=long
    // value". Section GBR matches the header [G*], so the key is added there and no new section is
    // made; a null section on an empty text creates [KTDefault].
    const Case cases[] = {
        {"replace with continuations", "[S]\nL=a\n+b\n+c\n+d\nM=x\n", "S", "L", "z", "[S]\nL=z\nM=x\n"},
        {"replace last line", "[S]\nL=a\n+b", "S", "l", "long value", "[S]\nL=long value"},
        {"delete with continuations", "[S]\nL=a\n+b\nM=x\n", "S", "L", nullptr, "[S]\nM=x\n"},
        {"delete last line", "[S]\nL=a", "S", "L", nullptr, "[S]"},
        {"delete missing", "[S]\nL=a\n", "S", "X", nullptr, "[S]\nL=a\n"},
        {"add before blank lines", "[A]\nx=1\n\n\n[B]\ny=2\n", "A", "k", "v", "[A]\nx=1\nk=v\n\n\n[B]\ny=2\n"},
        {"add to last section", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v"},
        {"add to empty body", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        {"add through pattern", "[G*]\nx=1\n", "GBR", "k", "v", "[G*]\nx=1\nk=v\n"},
        {"new section", "[A]\nx=1", "New", "k", "v", "[A]\nx=1\n[New]\nk=v\n\n"},
        {"new section after line break", "[A]\nx=1\n", "New", "k", "", "[A]\nx=1\n[New]\nk=\n\n"},
        {"new section in empty text", "", nullptr, "k", "v", "[KTDefault]\nk=v\n\n"},
        {"no new section to delete from", "[A]\n", "New", "k", nullptr, "[A]\n"},
    };
    for (const Case &c : cases) {
        ScopedIni ini(c.before);
        EXPECT_EQ(KTIniSetStrEx(ini.get(), c.section, c.key, c.value), KT_OK) << c.name;
        EXPECT_EQ(ini.Text(), c.after) << c.name;
        EXPECT_TRUE(ini.SentinelIntact()) << c.name;
        // A deleted key has no value to read back. For the others, the empty Next shows that the
        // continuation lines of the old value went with it.
        if (c.value != nullptr) {
            EXPECT_EQ(ini.Get(c.section, c.key), c.value) << c.name;
            EXPECT_TRUE(ini.Next().empty()) << c.name;
        }
    }
}

TEST_F(IniEditTest, SetStrWritesTheKeyPrefixAndNumbers) {
    ScopedIni ini("[S]\n");
    // The prefix is put before the key on writing, so Count is stored as GBRCount, and the read of
    // Count at the end finds it the same way.
    KTIniKeyPrefixEx(ini.get(), "GBR");
    EXPECT_EQ(KTIniSetLongEx(ini.get(), "S", "Count", -42), KT_OK);
    // 9000000000 does not fit in 32 bits, so this fails if the value is narrowed on the way.
    EXPECT_EQ(KTIniSetIntMaxEx(ini.get(), "S", "Big", 9000000000LL), KT_OK);
    EXPECT_EQ(KTIniSetBoolEx(ini.get(), "S", "On", 1), KT_OK);
    EXPECT_EQ(KTIniSetBoolEx(ini.get(), "S", "Off", 0), KT_OK);
    EXPECT_EQ(ini.Text(), "[S]\nGBRCount=-42\nGBRBig=9000000000\nGBROn=Yes\nGBROff=No\n");
    EXPECT_EQ(KTIniGetLongEx(ini.get(), "S", "Count", 0), -42);
}

TEST_F(IniEditTest, SetNextAddsContinuationLinesInOrder) {
    ScopedIni ini("[A]\nx=1");
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "New", "k", "v"), KT_OK);
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "n1"), KT_OK);
    EXPECT_EQ(KTIniSetNextEx(ini.get(), ""), KT_OK);
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "n3"), KT_OK);
    // Each call moves the write position on, which keeps n1, the empty line and n3 in order. They
    // go before the empty line that closes the new section, and the empty value still gets its own
    // "+" line.
    EXPECT_EQ(ini.Text(), "[A]\nx=1\n[New]\nk=v\n+n1\n+\n+n3\n\n");
    EXPECT_EQ(ini.Get("New", "k"), "v");
    EXPECT_EQ(ini.Next(), (std::vector<std::string>{"n1", "", "n3"}));

    // A replaced value drops the old lines; new ones follow the new value.
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "New", "k", "w"), KT_OK);
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "m1"), KT_OK);
    EXPECT_EQ(ini.Text(), "[A]\nx=1\n[New]\nk=w\n+m1\n\n");
    EXPECT_TRUE(ini.SentinelIntact());
}

TEST_F(IniEditTest, SetNextAfterAReadGoesAfterTheLineRead) {
    ScopedIni ini("[A]\nL=a\n+b\nM=x\n[B]\nlast=1");
    EXPECT_EQ(ini.Get("A", "L"), "a");
    // Get leaves the position just behind the line it read, so the new line goes in front of the
    // existing +b.
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "first"), KT_OK);
    EXPECT_EQ(ini.Text(), "[A]\nL=a\n+first\n+b\nM=x\n[B]\nlast=1");

    EXPECT_EQ(ini.Get("A", "L"), "a");
    // Reading the continuation lines to their end moves the position behind the last one, so "end"
    // now follows +b.
    EXPECT_EQ(ini.Next(), (std::vector<std::string>{"first", "b"}));
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "end"), KT_OK);
    EXPECT_EQ(ini.Text(), "[A]\nL=a\n+first\n+b\n+end\nM=x\n[B]\nlast=1");

    // The value on the text's last line: the sentinel stays behind the new line.
    EXPECT_EQ(ini.Get("B", "last"), "1");
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "more"), KT_OK);
    // The text had no final line break: one is put before "+more" and none is added after it.
    EXPECT_EQ(ini.Text(), "[A]\nL=a\n+first\n+b\n+end\nM=x\n[B]\nlast=1\n+more");
    EXPECT_TRUE(ini.SentinelIntact());
    EXPECT_EQ(ini.Get("B", "last"), "1");
    EXPECT_EQ(ini.Next(), std::vector<std::string>{"more"});
}

// KT_ERR_NO_MEMORY also reports that there is no line to continue, not just a lack of memory. A
// deletion and a lookup that finds nothing both bring this about, and the refused calls leave the
// text alone.
TEST_F(IniEditTest, SetNextWithoutAWritePositionIsRefused) {
    ScopedIni ini("[A]\nL=a\nM=b\n");
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "x"), KT_ERR_NO_MEMORY);  // loading leaves the cursor at the text start
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "A", "L", nullptr), KT_OK);
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "x"), KT_ERR_NO_MEMORY);
    EXPECT_EQ(ini.Get("A", "Missing"), "<none>");
    EXPECT_EQ(KTIniSetNextEx(ini.get(), "x"), KT_ERR_NO_MEMORY);
    EXPECT_EQ(ini.Text(), "[A]\nM=b\n");
}

TEST_F(IniEditTest, DeleteSectionKeepsTheRestAndTheSentinel) {
    struct Case {
        const char *before;
        const char *section;
        const char *after;
        uint64_t result;
    };
    // The result is the length of the text that remains: removing [B] from the first row cuts 8 of
    // 23 characters and gives 15. Zero is ambiguous, as it comes back both when the text ends up
    // empty and when the section is missing. Deleting the last section also takes the line break
    // before it.
    const Case cases[] = {
        {"[A]\na=1\n[B]\nb=2\n[C]\nc=3", "B", "[A]\na=1\n[C]\nc=3", 15},
        {"[A]\na=1\n[B]\nb=2", "A", "[B]\nb=2", 7},
        {"[A]\na=1\n[B]\nb=2", "b", "[A]\na=1", 7},
        {"[A]\na=1\n[B]\nb=2\n", "B", "[A]\na=1", 7},
        {"[A]\na=1\n", "A", "", 0},
        {"; head\n[A]\na=1\n", "A", "; head", 6},
        {"[A]\na=1\n", "Missing", "[A]\na=1\n", 0},
    };
    for (const Case &c : cases) {
        ScopedIni ini(c.before);
        EXPECT_EQ(KTIniDeleteSectionEx(ini.get(), c.section), c.result) << c.before;
        EXPECT_EQ(ini.Text(), c.after) << c.before;
        EXPECT_TRUE(ini.SentinelIntact()) << c.before;
    }
}

TEST_F(IniEditTest, AddSectionAppendsWithoutLookingForTheName) {
    ScopedIni ini("[A]\na=1");
    EXPECT_EQ(KTIniAddSectionEx(ini.get(), "B", "x=1\r\ny=2\r\n"), KT_OK);
    EXPECT_EQ(KTIniAddSectionEx(ini.get(), "C", nullptr), KT_OK);
    EXPECT_EQ(KTIniAddSectionEx(ini.get(), "A", "a=2"), KT_OK);
    // CR LF in the body is stored as a plain line break, and the null body of C adds no header at
    // all. The second [A] is appended although one exists; lookups stop at the first, so a stays
    // 1.
    EXPECT_EQ(ini.Text(), "[A]\na=1\n[B]\nx=1\ny=2\n[A]\na=2");
    EXPECT_EQ(ini.Get("B", "y"), "2");
    EXPECT_EQ(ini.Get("A", "a"), "1");
    EXPECT_TRUE(ini.SentinelIntact());
}

TEST_F(IniEditTest, CopiesHoldTheTextOrTheSectionBody) {
    ScopedIni ini("[A]\na=1\n+c\n[B]\n[C]\nc=3");
    char *whole = KTIniCopyEx(ini.get());
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole, "[A]\na=1\n+c\n[B]\n[C]\nc=3");
    KTFreeFixed(whole);
    struct Case {
        const char *section;
        const char *body;
    };
    // The body runs from behind the header line up to the next header, with its last line break. A
    // section without lines gives an empty string that must still be freed; null is kept for a
    // missing section.
    for (const Case &c : {Case{"A", "a=1\n+c\n"}, Case{"B", ""}, Case{"C", "c=3"}}) {
        char *body = KTIniCopySectionEx(ini.get(), c.section);
        ASSERT_NE(body, nullptr) << c.section;
        EXPECT_STREQ(body, c.body) << c.section;
        KTFreeFixed(body);
    }
    EXPECT_EQ(KTIniCopySectionEx(ini.get(), "Missing"), nullptr);
    // Copying a section makes it current.
    KTFreeFixed(KTIniCopySectionEx(ini.get(), "B"));
    char current[8];
    EXPECT_EQ(KTIniCurrentSectionEx(ini.get(), current, sizeof current), 1);
    EXPECT_STREQ(current, "B");
}

class IniEditMemoryTest : public kt::test::MemoryTest {};

TEST_F(IniEditMemoryTest, GrowingWithoutMemoryLeavesTheTextUnchanged) {
    BeginWith("Plain");  // statistics on, so that the limit counts
    {
        ScopedIni ini("[A]\nk=v\n");
        const std::string before = ini.Text();
        const uint64_t saved = gdwMaxMemBytes;
        // Only 16 bytes are left, so the 64-character value cannot fit whether it replaces a
        // value, comes with a new section or is appended as a body.
        gdwMaxMemBytes = gdwUsedMemBytes + 16;
        const std::string big(64, 'x');
        EXPECT_EQ(KTIniSetStrEx(ini.get(), "A", "k", big.c_str()), KT_ERR_NO_MEMORY);
        EXPECT_EQ(KTIniSetStrEx(ini.get(), "B", "k", big.c_str()), KT_ERR_NO_MEMORY);
        EXPECT_EQ(KTIniAddSectionEx(ini.get(), "C", big.c_str()), KT_ERR_NO_MEMORY);
        EXPECT_EQ(ini.Text(), before);
        EXPECT_TRUE(ini.SentinelIntact());
        // Shrinking needs no memory.
        EXPECT_EQ(KTIniSetStrEx(ini.get(), "A", "k", nullptr), KT_OK);
        EXPECT_EQ(ini.Text(), "[A]\n");
        gdwMaxMemBytes = saved;
        // The same call that was refused now succeeds, which shows that the limit was the cause
        // and that the environment is still usable.
        EXPECT_EQ(KTIniSetStrEx(ini.get(), "A", "k", big.c_str()), KT_OK);
    }
    // Loading a file larger than the memory left fails with nothing loaded.
    kt::test::TempDir dir;
    // The file holds 4103 bytes, well over the 1024 allowed below.
    const std::string path = dir.WriteFile("big.ini", "[A]\nk=" + std::string(4096, 'v') + "\n");
    const uint64_t saved = gdwMaxMemBytes;
    gdwMaxMemBytes = gdwUsedMemBytes + 1024;
    IniEnv env{};
    EXPECT_EQ(KTIniOpenEx(&env, path.c_str()), KT_ERR_NO_MEMORY);
    // The failed open leaves no text behind, so the same environment is opened again without a
    // close in between.
    EXPECT_EQ(env.psText, nullptr);
    gdwMaxMemBytes = saved;
    EXPECT_EQ(KTIniOpenEx(&env, path.c_str()), KT_OK);
    KTIniCloseEx(&env);
}

}  // namespace
