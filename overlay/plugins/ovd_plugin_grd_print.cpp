// Printing the values of a grid-reference Overlay set: zero-padded numbers,
// the decimals rule and the National Grid reference. Texts are as long as
// what they print, whatever the field's width.
#include <charconv>
#include <cstring>

#include "overlay/plugins/ovd_plugin_grd_internal.h"

namespace kt::overlay {
namespace {

constexpr std::string_view kGrdZeros = "0000000000000000";
// The 25 letters of the grid squares (no I).
constexpr std::string_view kGrdSquareLetters = "ABCDEFGHJKLMNOPQRSTUVWXYZ";

void AppendGrdZeros(GenText &text, uint64_t count) {
    while (count > 0 && !text.failed) {
        const uint64_t part = count < kGrdZeros.size() ? count : kGrdZeros.size();
        text.Append(kGrdZeros.substr(0, static_cast<size_t>(part)));
        count -= part;
    }
}

bool IsGrdDigit(char c) { return c >= '0' && c <= '9'; }

// Units of a grid-reference field's easting and northing per 100 km, by
// the field's width; 0 for a width that has none.
int64_t GrdUnitsPer100Km(uint64_t width) {
    switch (width) {
        case 8: return 1000;
        case 10: return 10000;
        case 12: return 100000;
        case 14: return 1000000;
        default: return 0;
    }
}

}  // namespace

void PrintGrdNumber(int64_t value, uint64_t width, GenText &text) {
    char digits[24];
    const std::to_chars_result printed = std::to_chars(digits, digits + sizeof digits, value);
    std::string_view number(digits, static_cast<size_t>(printed.ptr - digits));
    text.Clear();
    if (number.front() == '-') {
        text.Append('-');
        number.remove_prefix(1);
    }
    const uint64_t printedLength = number.size() + (value < 0 ? 1 : 0);
    if (width > printedLength) AppendGrdZeros(text, width - printedLength);
    text.Append(number);
}

void ApplyGrdDecimals(GenText &text, uint64_t width, int32_t decimals, GenText &scratch) {
    if (decimals == 0 || text.failed) return;
    if (decimals < 0) {
        if (text.length < width) AppendGrdZeros(text, width - text.length);
        return;
    }
    std::string_view body = text.View();
    scratch.Clear();
    if (!body.empty() && body.front() == '-') {
        scratch.Append('-');
        body.remove_prefix(1);
    }
    const uint64_t places = static_cast<uint64_t>(decimals);
    if (body.size() <= places) {
        // Nothing before the point: one zero there, zeros after it.
        scratch.Append("0.");
        AppendGrdZeros(scratch, places - body.size());
        scratch.Append(body);
    } else {
        const std::string_view whole = body.substr(0, body.size() - static_cast<size_t>(places));
        // Leading zeros go while a digit follows them (the point follows
        // the last one).
        size_t skip = 0;
        while (skip + 1 < whole.size() && whole[skip] == '0' && IsGrdDigit(whole[skip + 1])) ++skip;
        scratch.Append(whole.substr(skip));
        scratch.Append('.');
        scratch.Append(body.substr(whole.size()));
    }
    std::swap(text, scratch);
}

bool PrintGrdGridReference(int64_t easting, int64_t northing, uint64_t width, std::string_view eastingText,
                           std::string_view northingText, GenText &text) {
    const int64_t units = GrdUnitsPer100Km(width);
    if (units == 0 || easting < 0 || northing < 0) return false;
    const int64_t e = easting / units;
    const int64_t v = northing / units;
    const int64_t first = e / 5 - (v / 5) * 5 + 17;
    const int64_t second = e % 5 - (v % 5) * 5 + 20;
    const auto letters = static_cast<int64_t>(kGrdSquareLetters.size());
    if (first < 0 || first >= letters || second < 0 || second >= letters) return false;
    text.Clear();
    text.Append(kGrdSquareLetters[static_cast<size_t>(first)]);
    text.Append(kGrdSquareLetters[static_cast<size_t>(second)]);
    text.Append(eastingText.substr(eastingText.size() < 2 ? eastingText.size() : 2));
    text.Append(northingText.substr(northingText.size() < 2 ? northingText.size() : 2));
    return true;
}

}  // namespace kt::overlay
