// Input normalisation for matching: the store's character map (upper case
// without diacritics), CopyAdjustingNonAlpha, rotations of an input line,
// the empty-input test and small bounded text helpers.
#include <array>
#include <cstring>

#include "datastore/match/match_context.h"

namespace kt::store {
namespace {

constexpr int kUnmapped = -1;

constexpr std::array<int, 256> BuildCharacterMap() {
    std::array<int, 256> map{};
    for (int &entry : map) entry = kUnmapped;
    map[0] = 0;
    for (int c = '0'; c <= '9'; ++c) map[c] = c;
    for (int c = 'A'; c <= 'Z'; ++c) map[c] = c;
    for (int c = 'a'; c <= 'z'; ++c) map[c] = c - 'a' + 'A';
    auto span = [&map](int from, int to, int value) {
        for (int c = from; c <= to; ++c) map[c] = value;
    };
    span(0x8C, 0x8C, 0x8C);
    span(0x9C, 0x9C, 0x8C);
    span(0x9F, 0x9F, 0x9F);
    span(0xC0, 0xC5, 'A');
    span(0xE0, 0xE5, 'A');
    span(0xC6, 0xC6, 0xC6);
    span(0xE6, 0xE6, 0xC6);
    span(0xC7, 0xC7, 'C');
    span(0xE7, 0xE7, 'C');
    span(0xC8, 0xCB, 'E');
    span(0xE8, 0xEB, 'E');
    span(0xCC, 0xCF, 'I');
    span(0xEC, 0xEF, 'I');
    span(0xD0, 0xD0, 0xD0);
    span(0xF0, 0xF0, 0xD0);
    span(0xD1, 0xD1, 'N');
    span(0xF1, 0xF1, 'N');
    span(0xD2, 0xD6, 'O');
    span(0xD8, 0xD8, 'O');
    span(0xF2, 0xF6, 'O');
    span(0xF8, 0xF8, 'O');
    span(0xD9, 0xDC, 'U');
    span(0xF9, 0xFC, 'U');
    span(0xDD, 0xDD, 'Y');
    span(0xFD, 0xFD, 'Y');
    span(0xFF, 0xFF, 'Y');
    span(0xDE, 0xDE, 0xDE);
    span(0xFE, 0xFE, 0xDE);
    span(0xDF, 0xDF, 'S');
    return map;
}

constexpr std::array<int, 256> kCharacterMap = BuildCharacterMap();

bool IsStopByte(unsigned char b) { return b == 0 || b == kByteGroupSep || b == kByteGroupSep11; }

// room: bytes available with the terminator, SIZE_MAX for "as long as the source".
char *CopyAdjusting(char *dest, size_t room, const char **cursor, uint32_t options) {
    const auto *src = reinterpret_cast<const unsigned char *>(*cursor);
    char *out = dest;
    const size_t limit = room == SIZE_MAX ? SIZE_MAX : room - 1;
    bool first = true;
    unsigned char previous = 0;
    for (; !IsStopByte(*src); previous = *src, ++src, first = false) {
        const unsigned char b = *src;
        int write = kUnmapped;
        if (b == kBytePlaceholder) {
            write = b;
        } else if ((options & kCopyKeepWildcards) != 0 && (b == '?' || b == '*')) {
            write = b;
        } else if (kCharacterMap[b] != kUnmapped) {
            write = kCharacterMap[b];
        } else if (b == '-' && !first && IsDigitByte(previous) && IsDigitByte(src[1])) {
            write = b;
        } else if (b == kByteJoin && out != dest) {
            write = b;
        } else if ((options & kCopyDropUnmapped) != 0) {
            write = kUnmapped;
        } else if ((options & kCopyUnmappedToSpace) != 0) {
            write = ' ';
        } else if (out != dest && out[-1] != ' ') {
            write = ' ';
        }
        if (write != kUnmapped && static_cast<size_t>(out - dest) < limit) *out++ = static_cast<char>(write);
    }
    *cursor = reinterpret_cast<const char *>(src);
    *out = '\0';
    return out;
}

}  // namespace

char *CopyAdjustingNonAlpha(char *dest, const char **cursor, uint32_t options) {
    return CopyAdjusting(dest, SIZE_MAX, cursor, options);
}

char *CopyAdjustingNonAlpha(char *dest, size_t size, const char **cursor, uint32_t options) {
    if (size == 0) {
        const char *end = *cursor;
        while (!IsStopByte(Byte(*end))) ++end;
        *cursor = end;
        return dest;
    }
    return CopyAdjusting(dest, size, cursor, options);
}

int ObtainResidualString(const char *input, uint32_t k, char *output, size_t size, uint64_t *offset) {
    if (size == 0) return 0;
    size_t position = 0;
    for (uint32_t spaces = 0; spaces < k; ++position) {
        if (input[position] == '\0') return 0;
        if (input[position] == ' ') ++spaces;
    }
    if (k != 0 && input[position] == '\0') return 0;
    if (offset != nullptr) *offset = position;
    if (k == 0) {
        CopyBounded(output, input, size);
        return 1;
    }
    size_t out = 0;
    for (const char *p = input + position; *p != '\0' && out + 1 < size; ++p) output[out++] = *p;
    if (out + 1 < size) output[out++] = ' ';
    for (size_t i = 0; i < position && out + 1 < size; ++i) output[out++] = input[i];
    output[out] = '\0';
    return 1;
}

namespace {

// The bytes that leave a text empty (white space, control bytes after
// mapping, '-'), one flag per byte: the character tables are constant, so
// the flags are worked out once. The matcher asks this of its working texts
// several times per level and attempt.
struct EmptyTextBytes {
    bool abBlank[256] = {};
    EmptyTextBytes() {
        for (uint32_t b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            abBlank[b] = IsWhite(byte) || IsControlMapped(byte) || byte == '-';
        }
    }
};

}  // namespace

int IsEmptyString(const char *text) {
    static const EmptyTextBytes blanks;
    for (const char *p = text; *p != '\0'; ++p) {
        if (!blanks.abBlank[Byte(*p)]) return 0;
    }
    return 1;
}

void CopyBounded(char *dest, const char *src, size_t size) {
    // The matcher copies its working texts several times per level and
    // attempt: measured, then copied in one move.
    const size_t n = size > 1 ? strnlen(src, size - 1) : 0;
    std::memmove(dest, src, n);
    dest[n] = '\0';
}

bool OnlyWhiteFrom(const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        if (!IsWhite(Byte(*p))) return false;
    }
    return true;
}

}  // namespace kt::store
