// Reads numbers, booleans, fields, patterns and code-page names out of
// arbitrary configuration text, as the ini readers do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kt_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t control = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);  // terminated copy
    const char *begin = text.c_str();
    const char *end = begin + text.size();

    // Walk the text as a list of numbers.
    const char *p = begin;
    for (int i = 0; i < 64 && *p != '\0'; ++i) {
        const char *next = nullptr;
        if (control & 1) {
            KTStrIntMax(p, control, &next);
        } else {
            KTStrVal(p, &next);
        }
        if (next < begin || next > end) __builtin_trap();
        p = next == p ? p + 1 : next;
    }
    (void)KTStrBool(begin);

    // Fields into a small buffer whose size the input chooses.
    char field[32];
    size_t room = 1 + control % sizeof field;
    const char *rest = begin;
    for (int i = 0; i < 64 && rest != nullptr; ++i) {
        rest = KTStrCpyDelim(field, rest, room, static_cast<char>(control >> 1));
        if (rest != nullptr && (rest < begin || rest > end)) __builtin_trap();
    }

    // The first half as a pattern against the second half.
    std::string pattern = text.substr(0, text.size() / 2);
    (void)KTMatchPattern(pattern.c_str(), begin + text.size() / 2);

    (void)KTCodePageNumber(begin);
    char plain[64];
    (void)KTRemoveDiacriticsEx(control, 0, plain, 1 + control % sizeof plain, begin, 0xFFFF);
    return 0;
}
