// The language file's byte layout: a file worked out by hand, read back by
// the library and compared with the writer's output; damaged files; the
// fuzz corpus replayed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/resources/kt_res_image.h"
#include "support/fuzz/resource_exercise.h"
#include "support/resource_fixture.h"
#include "support/writers/resource_writer.h"

namespace {

using kt::res::HeaderFault;
using kt::res::ResourceImage;
using kt::res::TextStatus;
using Bytes = std::vector<uint8_t>;
using kt::test::ResourceTest;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }
// strlen leaves the terminating NUL out, so a text put down here is exactly its characters. The
// fixed 32-byte fields get their NUL from the Zeros call that follows: "a 1" is 3 bytes and takes
// Zeros(29).
Bytes TextBytes(const char *text) { return Bytes(text, text + std::strlen(text)); }

// Title "T"; module "N" (texts by number, owner "a 1") with "Hi" and an
// empty text; module "C" (texts by code, owner "a 1") with -2 -> "x".
const Bytes kGolden = Cat({
    // file header, offsets 0-91
    TextBytes("KTResource\r\n"),             // 0: magic
    Zeros(32),                          // 12: reserved
    TextBytes("T"), Zeros(31),               // 44: title
    {0x5C, 0x00, 0x00, 0x00},           // 76: first module at 92
    Zeros(12),                          // 80: reserved
    // module "N", header at 92
    {0xB6, 0x00, 0x00, 0x00},           // 92: next module at 182
    TextBytes("N"), Zeros(31),               // 96: name
    TextBytes("a 1"), Zeros(29),             // 128: owner
    {0x00, 0x00},                       // 160: kind 0, texts by number
    Zeros(4),                           // 162: reserved
    // body at 166
    {0x02, 0x00},                       // 166: count 2
    {0x0A, 0x00, 0x00, 0x00},           // 168: text 0 at body + 10 = 176
    {0x0E, 0x00, 0x00, 0x00},           // 172: text 1 at body + 14 = 180
    {0x02, 0x00, 'H', 'i'},             // 176: length 2, "Hi"
    {0x00, 0x00},                       // 180: length 0
    // module "C", header at 182
    {0x00, 0x00, 0x00, 0x00},           // 182: the last module
    TextBytes("C"), Zeros(31),               // 186: name
    TextBytes("a 1"), Zeros(29),             // 218: owner
    {0x01, 0x00},                       // 250: kind 1, texts by code
    Zeros(4),                           // 252: reserved
    // body at 256
    {0x01, 0x00},                       // 256: count 1
    {0xFE, 0xFF},                       // 258: code -2
    {0x08, 0x00, 0x00, 0x00},           // 260: its text at body + 8 = 264
    {0x01, 0x00, 'x'},                  // 264: length 1, "x"
});

// A body starts 74 bytes after its module header: next 4, name 32, owner 32, kind 2, reserved 4.
// So 92 + 74 = 166 here and 182 + 74 = 256 for "C". The body's offset is also the handle that
// _ResModule returns.
constexpr uint32_t kBodyN = 166;
constexpr uint32_t kBodyC = 256;

// Describes the same file as kGolden through the writer. The order of the Add calls matters,
// because the comparison with kGolden is byte for byte and "N" comes first there.
kt::test::ResourceWriter GoldenWriter() {
    kt::test::ResourceWriter writer("T");
    writer.AddNumbered("N", "a 1", {"Hi", ""});
    writer.AddCoded("C", "a 1", {{-2, "x"}});
    return writer;
}

// Create needs a place for the fault in any case, so a caller that passes none gets a local one
// that is dropped. The result is null when the file header is refused.
std::unique_ptr<ResourceImage> Image(const Bytes &bytes, HeaderFault *fault = nullptr) {
    HeaderFault local = HeaderFault::kNone;
    auto image = ResourceImage::Create(bytes, fault != nullptr ? *fault : local);
    return image;
}

// Checks the status without ending the test and returns a copy of the text. Calls that expect
// kMissing or kFailed ignore the returned string, since only the status counts there.
std::string ByNumber(ResourceImage &image, uint32_t body, uint32_t number, TextStatus expected = TextStatus::kFound) {
    std::string_view text;
    EXPECT_EQ(image.TextByNumber(body, number, text), expected) << "text " << number;
    return std::string(text);
}

std::string ByCode(ResourceImage &image, uint32_t body, int code, TextStatus expected = TextStatus::kFound) {
    std::string_view text;
    EXPECT_EQ(image.TextByCode(body, code, text), expected) << "code " << code;
    return std::string(text);
}

// Overwrites four bytes in place, lowest byte first: 5000 is 0x1388 and becomes 88 13 00 00. The
// size stays the same and nothing checks the range, so at + 3 must lie inside the bytes.
void PutU32(Bytes &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// The 16-bit partner of PutU32: 500 is 0x01F4 and becomes F4 01.
void PutU16(Bytes &bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(ResourceFormat, WriterMatchesTheHandWorkedFile) {
    // The last text starts at 264 and takes 2 + 1 bytes, which gives 267. A slip in the hand-made
    // table stops the test here, before the writer is compared with it.
    ASSERT_EQ(kGolden.size(), 267u);
    EXPECT_EQ(GoldenWriter().Build(), kGolden);
}

TEST(ResourceFormat, ReaderTakesTheHandWorkedFileApart) {
    auto image = Image(kGolden);
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->Header().title, "T");
    ASSERT_EQ(image->Modules().size(), 2u);
    const ResourceImage::Module *n = image->FindModule("N");
    const ResourceImage::Module *c = image->FindModule("C");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(n->body, kBodyN);
    EXPECT_EQ(c->body, kBodyC);
    EXPECT_STREQ(n->header.owner, "a 1");
    EXPECT_EQ(n->header.kind, 0);
    EXPECT_EQ(c->header.kind, 1);
    EXPECT_EQ(image->FindModule("n"), nullptr) << "names compare exactly";

    EXPECT_EQ(ByNumber(*image, kBodyN, 0), "Hi");
    EXPECT_EQ(ByNumber(*image, kBodyN, 1), "");
    // The count is 2, so number 2 is the first one past the end. That is kMissing, an ordinary
    // answer, and not kFailed, which stands for damage.
    ByNumber(*image, kBodyN, 2, TextStatus::kMissing);
    EXPECT_EQ(ByCode(*image, kBodyC, -2), "x");
    ByCode(*image, kBodyC, -3, TextStatus::kMissing);
    // 65534 has the low 16 bits 0xFFFE, the same as the stored -2. The code has to be compared at
    // full width, or this lookup would find "x".
    ByCode(*image, kBodyC, -2 + 65536, TextStatus::kMissing);  // no 16-bit wrap
    // Each kind answers only its own kind of lookup.
    ByCode(*image, kBodyN, 0, TextStatus::kMissing);
    ByNumber(*image, kBodyC, 0, TextStatus::kMissing);
}

TEST_F(ResourceTest, LibraryReadsTheHandWorkedFile) {
    Install(GoldenWriter());
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_STREQ(gsLanguageTitle, "T");
    EXPECT_EQ(_ResModule("N", KT_RES_KIND_NUMBER), KT_RES_NO_MODULE) << "owner 'a 1' is not registered yet";
    // The name and version joined by a blank, compared without regard to case, match the owner "a
    // 1". The lookup that failed just before must not be remembered, because the same call has to
    // succeed now.
    KTRegisterLibrary("A", "1", nullptr);
    EXPECT_EQ(_ResModule("N", KT_RES_KIND_NUMBER), kBodyN);
    EXPECT_EQ(_ResModule("C", KT_RES_KIND_CODE), kBodyC);
    char text[16];
    EXPECT_STREQ(_ResStringX(kBodyN, 0, text, sizeof text), "Hi");
    EXPECT_STREQ(_ResLookupX(kBodyC, -2, text, sizeof text), "x");
}

// Damaged files: each is refused with a status or gives the texts that lie
// inside it, and nothing is read outside the bytes.
struct DamageCase {
    const char *name;
    // Changes a private copy of kGolden, by cutting it or by patching single fields.
    std::function<void(Bytes &)> damage;
    // Gets a null image when the header was refused; otherwise the fault is of no interest and
    // most checks leave it unnamed.
    std::function<void(ResourceImage *, HeaderFault)> check;
};

TEST(ResourceFormat, DamagedFilesGiveAStatusNeverAReadOutside) {
    // Damage to the file header refuses the whole file, while damage further on costs only what it
    // touches. A first module at 5000 in 267 bytes gives an image without modules. A text length
    // of 500 at 264 would end at 766, and a count of 1000 needs 6000 bytes of tables after 258, so
    // both reads fail.
    const DamageCase cases[] = {
        {"cut inside the header", [](Bytes &b) { b.resize(91); },
         [](ResourceImage *image, HeaderFault fault) {
             // The header takes 92 bytes, so 91 is the longest size that is still too short. The
             // magic is intact here, which is why the fault must be kShort.
             EXPECT_EQ(image, nullptr);
             EXPECT_EQ(fault, HeaderFault::kShort);
         }},
        {"wrong magic", [](Bytes &b) { b[0] = 'k'; },
         [](ResourceImage *image, HeaderFault fault) {
             EXPECT_EQ(image, nullptr);
             EXPECT_EQ(fault, HeaderFault::kMagic);
         }},
        {"first module past the end", [](Bytes &b) { PutU32(b, 76, 5000); },
         [](ResourceImage *image, HeaderFault) { EXPECT_TRUE(image->Modules().empty()); }},
        {"chain loops back", [](Bytes &b) { PutU32(b, 182, 92); },
         [](ResourceImage *image, HeaderFault) {
             // The second module now points back to the first at 92. The walk has to notice this
             // and end with each module listed once, and a search for an absent name has to end
             // too.
             EXPECT_EQ(image->Modules().size(), 2u);
             EXPECT_EQ(image->FindModule("missing"), nullptr);
             EXPECT_EQ(ByCode(*image, kBodyC, -2), "x");
         }},
        {"second module header cut by the end", [](Bytes &b) { b.resize(200); },
         [](ResourceImage *image, HeaderFault) {
             // The header of "C" needs the bytes from 182 to 255, and only 18 of them are left.
             // "N" ends at 182 and is not affected.
             EXPECT_EQ(image->Modules().size(), 1u);
             EXPECT_EQ(image->FindModule("C"), nullptr);
             EXPECT_EQ(ByNumber(*image, kBodyN, 0), "Hi");
         }},
        {"text offset past the end", [](Bytes &b) { PutU32(b, 168, 0xFFFFFFF0u); },
         [](ResourceImage *image, HeaderFault) {
             // Added to the body in 32 bits, 166 + 0xFFFFFFF0 wraps to 150, which lies inside the
             // file. The range check must therefore not work on a wrapped sum.
             ByNumber(*image, kBodyN, 0, TextStatus::kFailed);
             EXPECT_EQ(ByNumber(*image, kBodyN, 1), "") << "the other text still reads";
             EXPECT_STRNE(kt::res::LastCorruption(), "");
         }},
        {"text length past the end", [](Bytes &b) { PutU16(b, 264, 500); },
         [](ResourceImage *image, HeaderFault) { ByCode(*image, kBodyC, -2, TextStatus::kFailed); }},
        {"count cut by the end", [](Bytes &b) { b.resize(kBodyC + 1); },
         [](ResourceImage *image, HeaderFault) {
             // One byte of the two-byte count of "C" is left, so even the count cannot be read.
             ByCode(*image, kBodyC, -2, TextStatus::kFailed);
             EXPECT_EQ(ByNumber(*image, kBodyN, 0), "Hi");
         }},
        {"count larger than the tables", [](Bytes &b) { PutU16(b, kBodyC, 1000); },
         [](ResourceImage *image, HeaderFault) { ByCode(*image, kBodyC, -2, TextStatus::kFailed); }},
        {"offsets table cut by the end", [](Bytes &b) { PutU16(b, kBodyN, 40000); },
         [](ResourceImage *image, HeaderFault) {
             // The offset of text 39999 would lie at 168 + 4 * 39999 = 160164, far past the end,
             // so the read fails. Number 40000 equals the count and is turned away as missing
             // before its offset matters.
             ByNumber(*image, kBodyN, 39999, TextStatus::kFailed);
             ByNumber(*image, kBodyN, 40000, TextStatus::kMissing);
         }},
        {"name field without its NUL", [](Bytes &b) { std::memset(&b[96], 'N', 32); },
         [](ResourceImage *image, HeaderFault) {
             // All 32 bytes of the name are 'N'. The reader keeps the last place for a NUL, so the
             // name ends after 31 characters and does not run on into the owner at 128.
             ASSERT_NE(image->FindModule(std::string(31, 'N')), nullptr) << "31 characters are used";
             EXPECT_STREQ(image->Modules()[0].header.owner, "a 1");
         }},
        {"handle of no module", [](Bytes &) {},
         [](ResourceImage *image, HeaderFault) {
             // 168 lies inside the tables of "N" and 255 inside the header of "C". A handle has to
             // equal the start of a body; one that merely falls inside the file is a failed read.
             ByNumber(*image, kBodyN + 2, 0, TextStatus::kFailed);
             ByCode(*image, kBodyC - 1, -2, TextStatus::kFailed);
         }},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so damage does not add up from one case to the next.
        Bytes bytes = kGolden;
        c.damage(bytes);
        HeaderFault fault = HeaderFault::kNone;
        auto image = Image(bytes, &fault);
        c.check(image.get(), fault);
        // The damaged bytes also go through the routine that the corpus replay below uses.
        EXPECT_TRUE(kt::test::ExerciseResourceImage(bytes));
    }
}

// Every seed of the fuzz target goes through the same readers.
TEST(ResourceFormat, FuzzCorpusReplays) {
    const std::string directory = std::string(KT_TEST_SOURCE_DIR) + "/fuzz/corpus/resource_file";
    DIR *stream = opendir(directory.c_str());
    ASSERT_NE(stream, nullptr) << directory;
    int files = 0;
    while (const dirent *entry = readdir(stream)) {
        // Leaves out "." and "..", which readdir returns too, along with hidden files.
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(directory + "/" + entry->d_name, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a variable.
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(kt::test::ExerciseResourceImage(bytes)) << entry->d_name;
        ++files;
    }
    closedir(stream);
    // An empty corpus directory would otherwise pass with nothing replayed.
    EXPECT_GT(files, 0);
}

}  // namespace
