// One Overlay value printed through an element's output pattern, and the
// eight-digit dates of date items.
#include <cstring>

#include "countrydata/formatting/fmt_overlay.h"
#include "kt_overlay.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr const char kRawToken[] = "raw";
constexpr size_t kDateLength = 8;
constexpr uint32_t kFirstYear = 1900;
constexpr uint32_t kLastYear = 9999;

// Letters of the code page, accented letters included.
bool IsPatternLetter(char c) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & KT_ATTR_LETTER) != 0;
}

// A run of letters that is a prefix of "raw", ignoring case.
bool IsRawToken(const char *run, size_t length) {
    if (length > std::strlen(kRawToken)) return false;
    for (size_t i = 0; i < length; ++i) {
        if (gachAnsiLowerCase[static_cast<unsigned char>(run[i])] != kRawToken[i]) return false;
    }
    return true;
}

// The digits of text[0..count) as a number; a character that is not a
// digit ends the number.
uint32_t ReadDigits(const char *text, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

// Output kept within size - 1 characters.
class PatternOutput {
public:
    PatternOutput(char *text, size_t size) : text_(text), size_(size) {}
    void Put(char c) {
        if (length_ + 1 < size_) text_[length_++] = c;
    }
    void Put(const char *s) {
        while (*s != '\0') Put(*s++);
    }
    void End() { text_[length_] = '\0'; }

private:
    char *text_;
    size_t size_;
    size_t length_ = 0;
};

bool IsDateItem(const OverlayValue &value) {
    const OverlayFieldInfo *field = value.uField.ptInfo;
    return field != nullptr && (field->qwFlags & KT_OVERLAY_FIELD_DATE) != 0;
}

}  // namespace

void ParseDate(CalendarDate *date, const char *text) {
    *date = CalendarDate{};
    if (std::strlen(text) != kDateLength) return;
    const uint32_t year = ReadDigits(text, 4);
    if (year < kFirstYear || year > kLastYear) return;
    date->dwYear = year;
    date->dwMonth = ReadDigits(text + 4, 2);
    date->dwDay = ReadDigits(text + 6, 2);
}

void FormatResult(char *text, size_t size, const FormatElement &element, const OverlayValue &value) {
    if (size == 0) return;
    text[0] = '\0';
    const char *valueText = value.psValue;
    if (valueText == nullptr || valueText[0] == '\0') return;
    const char *pattern = element.psText;
    if (pattern == nullptr || pattern[0] == '\0') {
        KTStrCpyMax(text, valueText, size);
        return;
    }
    if (IsDateItem(value)) {
        CalendarDate date;
        ParseDate(&date, valueText);
        KTDateFormatStrEx(text, size, pattern, &date);
        return;
    }
    PatternOutput out(text, size);
    const char *p = pattern;
    while (*p != '\0') {
        if (IsPatternLetter(*p)) {
            const char *run = p;
            while (*p != '\0' && IsPatternLetter(*p)) ++p;
            if (IsRawToken(run, static_cast<size_t>(p - run))) out.Put(valueText);
        } else if (*p == '"') {
            ++p;
            while (*p != '\0' && *p != '"') out.Put(*p++);
            if (*p == '"') ++p;
        } else if (*p == '\'') {
            ++p;
        } else {
            out.Put(*p++);
        }
    }
    out.End();
}

}  // namespace kt::cdf
