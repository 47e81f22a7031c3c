// Every code of Windows-1252, DOS code page 850 and EBCDIC code page 37,
// converted in each direction, against tables built here from the published
// code pages (through iconv) with this library's exceptions applied by hand.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "kt_string.h"

namespace {

using Table = std::array<unsigned char, 256>;

// Converts one byte or one code point between a code page and UCS-4.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) iconv_close(cd_);
    }
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The converted bytes of in; false when the code page lacks the character.
    bool Convert(const void *in, size_t inSize, std::string &out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char input[8];
        std::memcpy(input, in, inSize);
        char output[16];
        char *pin = input;
        char *pout = output;
        size_t inLeft = inSize;
        size_t outLeft = sizeof output;
        if (iconv(cd_, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
        out.assign(output, static_cast<size_t>(pout - output));
        return true;
    }

private:
    iconv_t cd_;
};

// The Unicode code point of byte b in code page cp.
bool Decode(const char *cp, unsigned char b, uint32_t &u) {
    Converter c("UCS-4LE", cp);
    EXPECT_TRUE(c.Ok()) << "iconv lacks " << cp;
    std::string out;
    if (!c.Ok() || !c.Convert(&b, 1, out) || out.size() != 4) return false;
    std::memcpy(&u, out.data(), 4);
    return true;
}

// The single byte of code point u in code page cp.
bool Encode(const char *cp, uint32_t u, unsigned char &b) {
    Converter c(cp, "UCS-4LE");
    EXPECT_TRUE(c.Ok()) << "iconv lacks " << cp;
    std::string out;
    if (!c.Ok() || !c.Convert(&u, 4, out) || out.size() != 1) return false;
    b = static_cast<unsigned char>(out[0]);
    return true;
}

using Exceptions = std::map<int, int>;

void Set(Exceptions &e, std::initializer_list<int> codes, int value) {
    for (int c : codes) e[c] = value;
}
void Stay(Exceptions &e, std::initializer_list<int> codes) {
    for (int c : codes) e[c] = c;
}

Table ExpectedAnsiToDos() {
    Exceptions e;
    e[0xA0] = 0x20;
    Set(e, {0x82, 0x84}, ',');
    Set(e, {0x85, 0x97}, '_');
    e[0x86] = 0xFD;
    e[0x87] = 0xFC;
    e[0x89] = '%';
    e[0x8A] = 'S';
    e[0x8B] = '<';
    e[0x8C] = 'O';
    e[0x91] = '`';
    e[0x92] = '\'';
    Set(e, {0x93, 0x94}, '"');
    e[0x96] = '-';
    e[0x9A] = 's';
    e[0x9B] = '>';
    e[0x9C] = 'o';
    e[0x9F] = 'Y';
    Stay(e, {0x80, 0x81, 0x88, 0x8D, 0x8E, 0x8F, 0x90, 0x95, 0x98, 0x99, 0x9D, 0x9E});
    Table t{};
    for (int b = 0; b < 256; ++b) {
        if (e.count(b)) {
            t[b] = static_cast<unsigned char>(e[b]);
            continue;
        }
        uint32_t u = 0;
        unsigned char out = 0;
        EXPECT_TRUE(Decode("CP1252", static_cast<unsigned char>(b), u) && Encode("CP850", u, out)) << "ANSI " << b;
        t[b] = out;
    }
    return t;
}

Table ExpectedDosToAnsi() {
    Exceptions e;
    e[0x0F] = 0xA4;
    e[0x14] = 0xB6;
    e[0x15] = 0xA7;
    Set(e, {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xF2, 0xFE}, '_');
    Set(e, {0xB3, 0xB4, 0xB9, 0xBA, 0xCC}, 0xA6);
    Set(e, {0xBB, 0xBC, 0xBF, 0xC0, 0xC3, 0xC5, 0xC8, 0xC9, 0xCE, 0xD9, 0xDA}, '+');
    Set(e, {0xC1, 0xC2, 0xC4, 0xCA, 0xCB, 0xCD}, '-');
    e[0xD5] = 'i';
    e[0xFF] = 0x20;
    Table t{};
    for (int b = 0; b < 256; ++b) {
        if (e.count(b)) {
            t[b] = static_cast<unsigned char>(e[b]);
            continue;
        }
        uint32_t u = 0;
        unsigned char out = 0;
        EXPECT_TRUE(Decode("CP850", static_cast<unsigned char>(b), u) && Encode("CP1252", u, out)) << "DOS " << b;
        t[b] = out;
    }
    return t;
}

Table ExpectedAnsiToEbcdic() {
    Exceptions e;
    e[0x0A] = 0x15;
    e['['] = 0xAD;
    e[']'] = 0xBD;
    for (int b = 0x80; b <= 0xA0; ++b) e[b] = b;
    Table t{};
    for (int b = 0; b < 256; ++b) {
        if (e.count(b)) {
            t[b] = static_cast<unsigned char>(e[b]);
            continue;
        }
        unsigned char out = 0;
        EXPECT_TRUE(Encode("IBM037", static_cast<uint32_t>(b), out)) << "ANSI " << b;  // ISO 8859-1 code point
        t[b] = out;
    }
    return t;
}

Table ExpectedEbcdicToAnsi() {
    Exceptions e;
    Set(e, {0x15, 0x25}, 0x0A);
    e[0xAD] = '[';
    e[0xBD] = ']';
    Set(e, {0x5A, 0x41, 0xBA, 0xBB}, '!');
    e[0x6A] = '|';
    e[0x22] = 0x1C;
    e[0x35] = 0x1E;
    Stay(e, {0x04, 0x06, 0x08, 0x09, 0x0A, 0x14, 0x17, 0x1A, 0x1B, 0x20, 0x21, 0x23, 0x24, 0x28, 0x29, 0x2A, 0x2B,
             0x2C, 0x30, 0x31, 0x33, 0x34, 0x36, 0x38, 0x39, 0x3A, 0x3B, 0x3E, 0xFF});
    Table t{};
    for (int b = 0; b < 256; ++b) {
        if (e.count(b)) {
            t[b] = static_cast<unsigned char>(e[b]);
            continue;
        }
        uint32_t u = 0;
        EXPECT_TRUE(Decode("IBM037", static_cast<unsigned char>(b), u)) << "EBCDIC " << b;
        EXPECT_LT(u, 0x100u) << "EBCDIC " << b;
        // The EBCDIC control codes that stand for C1 controls are all exceptions.
        EXPECT_FALSE(u >= 0x80 && u <= 0x9F) << "EBCDIC " << b;
        t[b] = static_cast<unsigned char>(u);
    }
    return t;
}

void ExpectTable(const unsigned char *actual, const Table &expected, const char *name) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(static_cast<int>(actual[b]), static_cast<int>(expected[b]))
            << name << "[0x" << std::hex << b << "]";
    }
}

// The 255 non-zero codes as one terminated text.
std::string AllCodes() {
    std::string s;
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

// Converts every non-zero code with _StrConvertCodePage and checks each.
void ExpectConversion(CodePageId target, CodePageId source, const Table &expected, const char *name) {
    const std::string all = AllCodes();
    char out[300];
    char *end = _StrConvertCodePage(out, sizeof out, target, all.c_str(), source);
    ASSERT_EQ(end, out + 255) << name;
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(out[b - 1])), static_cast<int>(expected[b]))
            << name << " 0x" << std::hex << b;
    }
}

TEST(CodePageTables, DosTablesMatchThePublishedCodePageAndTheExceptions) {
    const Table toDos = ExpectedAnsiToDos();
    const Table toAnsi = ExpectedDosToAnsi();
    ExpectTable(gachAnsiToDos, toDos, "gachAnsiToDos");
    ExpectTable(gachDosToAnsi, toAnsi, "gachDosToAnsi");
    ExpectConversion(KT_CP_DOS_850, KT_CP_ANSI_1252, toDos, "ANSI to DOS");
    ExpectConversion(KT_CP_ANSI_1252, KT_CP_DOS_850, toAnsi, "DOS to ANSI");
    // Bit 23 plays no part in the conversion.
    ExpectConversion(KT_CP_DOS_850 | KT_CP_STRIP_DIACRITICS, KT_CP_ASCII, toDos, "ASCII to DOS NoDiacritics");
    // A few codes known by heart, independent of iconv.
    EXPECT_EQ(gachAnsiToDos[0xE9], 0x82);  // é
    EXPECT_EQ(gachAnsiToDos[0xFC], 0x81);  // ü
    EXPECT_EQ(gachAnsiToDos[0x83], 0x9F);  // ƒ
    EXPECT_EQ(gachDosToAnsi[0x9A], 0xDC);  // Ü
    EXPECT_EQ(gachDosToAnsi[0xE1], 0xDF);  // ß
}

TEST(CodePageTables, EbcdicTablesMatchThePublishedCodePageAndTheExceptions) {
    const Table toEbcdic = ExpectedAnsiToEbcdic();
    const Table toAnsi = ExpectedEbcdicToAnsi();
    ExpectTable(gachAsciiToEbcdic, toEbcdic, "gachAsciiToEbcdic");
    ExpectTable(gachEbcdicToAscii, toAnsi, "gachEbcdicToAscii");
    ExpectConversion(KT_CP_EBCDIC_37, KT_CP_ANSI_1252, toEbcdic, "ANSI to EBCDIC");
    ExpectConversion(KT_CP_ANSI_1252, KT_CP_EBCDIC_37, toAnsi, "EBCDIC to ANSI");

    // KTAsciiToEbcdic and KTEbcdicToAscii convert exactly len codes, NUL included.
    char all[256];
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    char out[256];
    KTAsciiToEbcdic(out, all, sizeof all);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(out[b]), toEbcdic[b]) << b;
    KTEbcdicToAscii(out, all, sizeof all);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(out[b]), toAnsi[b]) << b;

    EXPECT_EQ(gachAsciiToEbcdic[0x41], 0xC1);  // 'A'
    EXPECT_EQ(gachAsciiToEbcdic[0x30], 0xF0);  // '0'
    EXPECT_EQ(gachAsciiToEbcdic[0x20], 0x40);  // blank
    EXPECT_EQ(gachEbcdicToAscii[0x81], 'a');
}

TEST(CodePageTables, DosAndEbcdicConvertThroughAnsi) {
    const Table dosToAnsi = ExpectedDosToAnsi();
    const Table ansiToEbcdic = ExpectedAnsiToEbcdic();
    const Table ebcdicToAnsi = ExpectedEbcdicToAnsi();
    const Table ansiToDos = ExpectedAnsiToDos();
    Table dosToEbcdic{}, ebcdicToDos{};
    for (int b = 0; b < 256; ++b) {
        dosToEbcdic[b] = ansiToEbcdic[dosToAnsi[b]];
        ebcdicToDos[b] = ansiToDos[ebcdicToAnsi[b]];
    }
    ExpectConversion(KT_CP_EBCDIC_37, KT_CP_DOS_850, dosToEbcdic, "DOS to EBCDIC");
    ExpectConversion(KT_CP_DOS_850, KT_CP_EBCDIC_37, ebcdicToDos, "EBCDIC to DOS");
}

// ANSI text that leaves for a host code page and comes back keeps every code
// except those the exceptions fold (listed here as worked out by hand).
TEST(CodePageTables, AnsiRoundTripsKeepAllButTheFoldedCodes) {
    struct Trip {
        CodePageId page;
        const char *name;
        std::initializer_list<int> lost;  // codes outside 0x80-0xA0 that do not come back
    };
    const Trip trips[] = {
        {KT_CP_DOS_850, "DOS", {0x0F, 0x14, 0x15}},
        {KT_CP_EBCDIC_37, "EBCDIC", {0xA6, 0xA8, 0xDD}},
    };
    const std::string all = AllCodes();
    for (const Trip &trip : trips) {
        char there[300], back[300];
        _StrConvertCodePage(there, sizeof there, trip.page, all.c_str(), KT_CP_ANSI_1252);
        _StrConvertCodePage(back, sizeof back, KT_CP_ANSI_1252, there, trip.page);
        for (int b = 1; b < 256; ++b) {
            if (b >= 0x80 && b <= 0xA0) continue;
            bool lost = false;
            for (int c : trip.lost) lost = lost || c == b;
            EXPECT_EQ(static_cast<unsigned char>(back[b - 1]) == b, !lost) << trip.name << " 0x" << std::hex << b;
        }
    }
}

TEST(StrConvertCodePage, CopiesEqualOrUnknownCodePagesAndBoundsTheOutput) {
    char out[8];
    EXPECT_EQ(_StrConvertCodePage(out, sizeof out, KT_CP_DOS_850, "\xE9t\xE9", KT_CP_DOS_850 | KT_CP_STRIP_DIACRITICS),
              out + 3);
    EXPECT_STREQ(out, "\xE9t\xE9");
    // A code page that is not known has no tables: its bytes pass unchanged.
    EXPECT_EQ(_StrConvertCodePage(out, sizeof out, KT_CP_ANSI_1252, "\xE9", 0x01000001u), out + 1);
    EXPECT_STREQ(out, "\xE9");
    EXPECT_EQ(_StrConvertCodePage(out, sizeof out, 0xFFFFu, "\xE9", KT_CP_DOS_850), out + 1);
    EXPECT_STREQ(out, "\xDA");  // DOS 0xE9 is Ú
    // At most n-1 bytes, always terminated; a size of 0 writes nothing.
    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(_StrConvertCodePage(small, 3, KT_CP_EBCDIC_37, "ABCD", KT_CP_ANSI_1252), small + 2);
    EXPECT_EQ(static_cast<unsigned char>(small[0]), 0xC1);
    EXPECT_EQ(small[2], '\0');
    EXPECT_EQ(small[3], '#');
    EXPECT_EQ(_StrConvertCodePage(small, 0, KT_CP_EBCDIC_37, "ABCD", KT_CP_ANSI_1252), small);
    EXPECT_EQ(static_cast<unsigned char>(small[0]), 0xC1);
}

}  // namespace
