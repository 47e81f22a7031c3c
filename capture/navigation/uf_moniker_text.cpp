// The moniker's text form: the 64-character alphabet, the check character
// and the six-bit form of the body; and the cutting of a long search text.
#include <algorithm>
#include <vector>

#include "capture/navigation/uf_moniker_codec.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file_name.h"

namespace kt::capture {

namespace {

// Maps between bytes and printable characters, three bytes to four characters, and derives the
// check character from the same alphabet, so encoding, decoding and checking depend on one order
// of symbols. The search text cutter is separate: it shortens comma-separated terms, longest
// first, until the whole fits.
constexpr char kMonikerTextAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
constexpr char kMonikerTextPad = '-';

}  // namespace

// The low six bits of the CRC pick the symbol: a CRC ending in 0x45 gives 0x45 & 63 = 5, hence
// 'F'.
char MonikerCheckCharacter(const char *rest, size_t n) {
    const uint32_t crc = KTCalcCrc(0xFFFFFFFFu, rest, n);
    return kMonikerTextAlphabet[crc & 63u];
}

// Started groups count in full: 6 bytes take 8 characters, 7 take 12. Head and terminator are not
// included.
size_t MonikerBodyTextLength(size_t n) { return (n + 2) / 3 * 4; }

// Writes no terminator; out must have room for MonikerBodyTextLength(n) characters. The single
// byte 65 becomes "QQ--".
void MonikerEncodeBody(const uint8_t *bytes, size_t n, char *out) {
    for (size_t i = 0; i < n; i += 3) {
        const size_t left = n - i;
        const uint32_t b0 = bytes[i];
        const uint32_t b1 = left > 1 ? bytes[i + 1] : 0;
        const uint32_t b2 = left > 2 ? bytes[i + 2] : 0;
        *out++ = kMonikerTextAlphabet[b0 >> 2];
        *out++ = kMonikerTextAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = left > 1 ? kMonikerTextAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : kMonikerTextPad;
        *out++ = left > 2 ? kMonikerTextAlphabet[b2 & 63] : kMonikerTextPad;
    }
}

// Must stay the inverse of kMonikerTextAlphabet; the pad gives -1.
int MonikerCharacterValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '_') return 62;
    if (c == '.') return 63;
    return -1;
}

kt::WireString MonikerCutSearchText(std::string_view text) {
    if (text.size() <= kMonikerTextMax) return kt::WireString(text);
    kt::Vector<kt::String> terms;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            terms.emplace_back(text.substr(start));
            break;
        }
        terms.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    const auto join = [&terms]() {
        kt::String joined;
        for (size_t i = 0; i < terms.size(); ++i) {
            if (i != 0) joined += ',';
            joined += terms[i];
        }
        if (joined.size() > kMonikerTextMax) joined.resize(kMonikerTextMax);
        return joined;
    };
    size_t working = text.size();
    for (;;) {
        const auto longest = std::max_element(terms.begin(), terms.end(), [](const kt::String &a, const kt::String &b) {
            return a.size() < b.size();
        });
        // Only empty terms left (a text of commas): no term can give way,
        // so the joined text is cut instead.
        if (longest == terms.end() || longest->empty()) return kt::WireString(join());
        const size_t excess = working > kMonikerTextMax ? working - kMonikerTextMax : 0;
        // With a limit of 10, "abcdefgh,ijklm" has an excess of 4 and becomes "abc*,ijklm". A term
        // no longer than the excess could not keep its star, so it is emptied instead.
        if (longest->size() > excess) {
            longest->resize(longest->size() - excess);
            longest->back() = '*';
            return kt::WireString(join());
        }
        working = working - longest->size() + 1;
        // The emptied term stays in the list, so its comma and the positions of the others
        // survive.
        longest->clear();
    }
}

}  // namespace kt::capture
