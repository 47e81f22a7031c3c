// Lookups in the language file: texts by number and by code, cutting, joined
// texts, absent and unknown modules, and the owner rule of modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/threads/kt_thread_state.h"
#include "support/resource_fixture.h"

namespace {

using kt::test::ResourceTest;
using kt::test::ResourceWriter;

class ResourceLookup : public ResourceTest {
protected:
    // The file has to be in place before Begin, which opens it, and the handles can only be looked
    // up after that. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override {
        ResourceTest::SetUp();
        Install(kt::test::SampleResourceFile());
        ASSERT_EQ(Begin(), KT_OK);
        texts_ = _ResModule("Texts", KT_RES_KIND_NUMBER);
        codes_ = _ResModule("Codes", KT_RES_KIND_CODE);
        // Lookups through KT_RES_NO_MODULE give empty texts and no error, so a handle that was not
        // found would show up later as confusing mismatches. It is caught here instead.
        ASSERT_NE(texts_, KT_RES_NO_MODULE);
        ASSERT_NE(codes_, KT_RES_NO_MODULE);
    }
    ResModuleHandle texts_ = KT_RES_NO_MODULE;
    ResModuleHandle codes_ = KT_RES_NO_MODULE;
};

TEST_F(ResourceLookup, TextsByNumber) {
    char buffer[32];
    EXPECT_EQ(_ResStringX(texts_, 0, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "zero");
    EXPECT_EQ(_ResStringX(texts_, 9, buffer, sizeof buffer), buffer) << "a number beyond the module: no error";
    EXPECT_STREQ(buffer, "");
    // Text 6 exists and is empty. It gives the same result as number 9, so a caller of _ResStringX
    // cannot tell an empty text from an absent one.
    EXPECT_EQ(_ResStringX(texts_, 6, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ResourceLookup, ThreeHundredCharactersComeBackAs254AndATilde) {
    // The result takes 254 + 1 characters and a NUL, 256 bytes in all. It lies in a buffer that
    // belongs to the thread and that _ResLookup uses as well, so a caller who wants to keep it
    // must copy it before the next such call.
    const char *text = _ResString(texts_, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, kt::CurrentKernelTls()->sResText) << "the thread's text buffer";
    EXPECT_EQ(std::string(text), std::string(254, 'x') + "~");
}

// "zero" needs 5 bytes with its NUL. Size 4 leaves room for three characters, so "ze" is kept and
// the third place goes to the '~'; size 5 is the first that holds the whole text.
TEST_F(ResourceLookup, CutKeepsSizeMinusOneCharactersTheLastATilde) {
    const struct {
        size_t size;
        const char *expected;
    } cases[] = {{2, "~"}, {3, "z~"}, {4, "ze~"}, {5, "zero"}, {6, "zero"}};
    for (const auto &c : cases) {
        char buffer[8];
        // The '#' marks show a write past the given size. The buffer is larger than the largest
        // size, 6, so buffer[c.size] is still inside it.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(_ResStringX(texts_, 0, buffer, c.size), buffer) << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "nothing written beyond the size " << c.size;
    }
}

TEST_F(ResourceLookup, BuffersTooSmallToHoldATextAreRefused) {
    char buffer[2] = {'#', '#'};
    // One byte holds a NUL but no '~', so the text is refused, yet the buffer is still ended
    // properly.
    EXPECT_EQ(_ResStringX(texts_, 0, buffer, 1), nullptr);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
    // The call with size 1 wrote a NUL here. The mark has to be set again, or a write by the three
    // calls with size 0 would go unnoticed.
    buffer[0] = '#';
    EXPECT_EQ(_ResStringX(texts_, 0, buffer, 0), nullptr);
    EXPECT_EQ(_ResLookupX(codes_, 7, buffer, 0), nullptr);
    EXPECT_EQ(_ResStringConcat(texts_, 0, buffer, 0), nullptr);
    EXPECT_EQ(buffer[0], '#') << "size 0: nothing written";
    EXPECT_EQ(_ResStringX(texts_, 0, nullptr, 10), nullptr);
    EXPECT_EQ(_ResLookupX(codes_, 7, nullptr, 10), nullptr);
}

TEST_F(ResourceLookup, TextsByCode) {
    const struct {
        int code;
        const char *expected;  // nullptr: not found
    } cases[] = {
        {-5, "minus five"},  // the first of two entries
        {7, "seven"},
        {-32768, "lowest"},
        {32767, "highest"},
        {8, nullptr},
        {-5 + 65536, nullptr},  // codes are 16-bit: no wrap-around
        {-40000, nullptr},
    };
    for (const auto &c : cases) {
        // Starts as "#" so that a miss is seen to empty the buffer as well as return nullptr.
        char buffer[32] = "#";
        const char *result = _ResLookupX(codes_, c.code, buffer, sizeof buffer);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr) << c.code;
            EXPECT_STREQ(buffer, "") << c.code;
        } else {
            EXPECT_EQ(result, buffer) << c.code;
            EXPECT_STREQ(buffer, c.expected) << c.code;
        }
    }
    const char *text = _ResLookup(codes_, 7);
    EXPECT_EQ(text, kt::CurrentKernelTls()->sResText);
    EXPECT_STREQ(text, "seven");
    EXPECT_EQ(_ResLookup(codes_, 8), nullptr);
    // Each kind of module answers its own kind of lookup only.
    char buffer[32];
    // The two lookups answer the wrong kind differently: by code there is no result at all, by
    // number there is an empty text in the caller's buffer.
    EXPECT_EQ(_ResLookupX(texts_, 0, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(_ResStringX(codes_, 0, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ResourceLookup, AbsentModulesGiveEmptyTextsUnknownHandlesFail) {
    // Handle 0 counts as "no module" in the same way as KT_RES_NO_MODULE, so a handle that was
    // never set behaves like one that was not found.
    for (ResModuleHandle absent : {KT_RES_NO_MODULE, ResModuleHandle{0}}) {
        char buffer[16] = "#";
        EXPECT_EQ(_ResStringX(absent, 0, buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(_ResLookupX(absent, 7, buffer, sizeof buffer), nullptr);
        EXPECT_EQ(_ResStringConcat(absent, 0, buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, "");
    }
    // A handle that names no module of the file is a failed read.
    const ResModuleHandle unknown = texts_ + 1;
    char buffer[16] = "#";
    EXPECT_EQ(_ResStringX(unknown, 0, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(_ResLookupX(unknown, 7, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(_ResStringConcat(unknown, 0, buffer, sizeof buffer), nullptr);
}

// Pieces are added until one is empty, ends in '~' or lies past the module, and that '~' is
// dropped. From text 0 with size 64, "zeroone" leaves 57 bytes, so the long text is cut to 55
// characters, '~' and NUL. With size 5, "Abc" leaves 2 bytes, "def~" is cut to "~", and nothing of
// it remains.
TEST_F(ResourceLookup, JoinedTexts) {
    const struct {
        uint32_t first;
        size_t size;
        std::string expected;
    } cases[] = {
        {3, 64, "Abcdef"},                              // "Abc" + "def~": the '~' ends and goes
        {5, 64, "ghi"},                                 // an empty text ends
        {7, 64, "tailend"},                             // the module's end ends
        {0, 64, "zeroone" + std::string(55, 'x')},      // a cut piece ends, its '~' gone
        {3, 5, "Abc"},                                  // no room left for "def"
        {3, 4, "Abc"},                                  // exactly full
        {3, 3, "A"},                                    // the first piece cut
    };
    for (const auto &c : cases) {
        // Deliberately not filled: joining has to start at the front of the buffer and must not
        // append to what is there.
        char buffer[64];
        EXPECT_EQ(_ResStringConcat(texts_, c.first, buffer, c.size), buffer) << c.first << "/" << c.size;
        EXPECT_EQ(std::string(buffer), c.expected) << c.first << "/" << c.size;
    }
}

class ResourceOwner : public ResourceTest {};

TEST_F(ResourceOwner, FirstModuleOfANameDecidesByOwnerAndKind) {
    ResourceWriter writer;
    writer.AddNumbered("Mine", "KTTest 1.00", {"mine"});          // owner compared ignoring case
    writer.AddNumbered("Lib", "ktother 2.00", {"lib"});           // a library registered later
    writer.AddNumbered("Twice", "ktnobody 1.0", {"first copy"});  // never registered
    writer.AddNumbered("Twice", kt::test::kResTestOwner, {"second copy"});
    writer.AddCoded("Coded", kt::test::kResTestOwner, {{1, "one"}});
    Install(writer);
    ASSERT_EQ(Begin(), KT_OK);

    EXPECT_NE(_ResModule("Mine", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    EXPECT_EQ(_ResModule("Mine", KT_RES_KIND_CODE), KT_RES_NO_MODULE) << "kind must match";
    EXPECT_EQ(_ResModule("mine", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE) << "names compare exactly";
    EXPECT_EQ(_ResModule("Lib", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    // Matches the owner "ktother 2.00" without regard to case. The file is not opened again, so
    // each lookup has to judge the owner by the libraries registered at that moment.
    KTRegisterLibrary("KTOTHER", "2.00", ":5 :1.1");
    EXPECT_NE(_ResModule("Lib", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    // The search ends at the first module with the name, even when its owner rules it out. Module
    // names therefore have to be unique in a file, or a later copy is never reached.
    EXPECT_EQ(_ResModule("Twice", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE) << "the second copy would fit";
    EXPECT_NE(_ResModule("Coded", KT_RES_KIND_CODE), KT_RES_NO_MODULE);
    EXPECT_EQ(_ResModule("Missing", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
    EXPECT_EQ(_ResModule(nullptr, KT_RES_KIND_NUMBER), KT_RES_NO_MODULE);
}

}  // namespace
