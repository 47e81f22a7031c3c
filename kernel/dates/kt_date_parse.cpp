// Parsing a date out of a text by a pattern.
#include <cstdio>
#include <cstring>

#include "kernel/dates/kt_date_internal.h"
#include "kt_date.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

// Reads a date out of a text by moving through text and pattern side by side.
// KTDateFormatParseStrEx builds a DateParser over both, whose loop takes one token from the
// pattern, reads a number or a name from the text and then steps over the separator. Numbers are
// checked one by one against a rough range; the date as a whole goes to ValidateDateEx with the
// pivot, unless the parser has counted an error. The parser holds only cursors into the caller's
// strings, so both must outlive it.
enum class Field { kDay, kMonth, kYear, kMonthName, kWeekdayName };

struct Token {
    const char *text;
    Field field;
};

// Longest first, so that the first token that the pattern begins with wins.
constexpr Token kTokens[] = {
    {"dddd", Field::kWeekdayName}, {"ddd", Field::kWeekdayName}, {"dd", Field::kDay},   {"d", Field::kDay},
    {"mmmm", Field::kMonthName},   {"mmm", Field::kMonthName},   {"mm", Field::kMonth}, {"m", Field::kMonth},
    {"yyyy", Field::kYear},        {"yy", Field::kYear},
};

// The end of the text is tested before the comparison, so a text shorter than nLength gives false
// and is not read past its terminator.
bool StartsWithIgnoringCase(const char *psText, const char *psPrefix, size_t nLength) {
    for (size_t i = 0; i < nLength; ++i) {
        if (psText[i] == '\0') return false;
        if (kt::DateUpper(static_cast<unsigned char>(psText[i])) !=
            kt::DateUpper(static_cast<unsigned char>(psPrefix[i]))) {
            return false;
        }
    }
    return true;
}

// strchr also finds the terminator of its list, so without the test for '\0' a cursor at the end
// of a string would be moved past it.
bool IsLooseSeparator(char c) { return c != '\0' && std::strchr("/\\-,.~", c) != nullptr; }

const char *SkipBlanks(const char *p) {
    while (*p == ' ') ++p;
    return p;
}

// Good for one Run, since the cursors and the error count are not set back. The text must not be
// null; a null pattern counts as an empty one.
class DateParser {
public:
    DateParser(const char *psText, const char *psPattern, uint32_t dwFlags)
        : text_(psText), pattern_(psPattern != nullptr ? psPattern : ""),
          strict_((dwFlags & KT_DATE_PARSE_STRICT) != 0) {}

    void Run() {
        while (*pattern_ != '\0') {
            pattern_ = SkipBlanks(pattern_);
            text_ = SkipBlanks(text_);
            const Token *token = MatchToken();
            // A pattern character that begins no token ends parsing without an error; the fields
            // read so far stand. This is also the way out when only blanks were left in the
            // pattern.
            if (token == nullptr) return;
            const size_t length = std::strlen(token->text);
            const char *tokenText = pattern_;
            pattern_ += length;
            if (token->field == Field::kMonthName || token->field == Field::kWeekdayName) {
                // An unknown name counts as an error but does not stop the loop, so later tokens
                // still fill their fields. A number out of range stops it.
                ReadName(*token, tokenText, length);
            } else if (!ReadNumber(*token, tokenText, length)) {
                return;
            }
            if (!SkipSeparator()) return;
        }
    }

    bool Failed() const { return errors_ > 0; }
    CalendarDate Date() const { return date_; }
    uint32_t Weekday() const { return weekday_; }
    const char *Next() const { return text_; }

private:
    const Token *MatchToken() const {
        for (const Token &token : kTokens) {
            if (StartsWithIgnoringCase(pattern_, token.text, std::strlen(token.text))) return &token;
        }
        return nullptr;
    }

    void Fail(const char *psDetail) {
        // Only the first error of a parse is signalled with 1 as the last argument, later ones
        // with 0.
        _ErrorSignal(KT_ERR_BAD_DATE, psDetail, errors_ == 0 ? 1 : 0);
        ++errors_;
    }

    void FailAt(const char *psToken, size_t nTokenLength, const char *psAt) {
        char detail[128];
        std::snprintf(detail, sizeof detail, "%.*s: %s", static_cast<int>(nTokenLength), psToken, psAt);
        Fail(detail);
    }

    // Reads the digits of a number token; false when the value is out of
    // range, which ends parsing.
    bool ReadNumber(const Token &token, const char *psToken, size_t nLength) {
        // A strict number takes at most as many digits as its token has letters: "ddmmyy" splits
        // "311299" into 31, 12 and 99. Otherwise up to five digits are taken, so "yy" also reads
        // 1998, and the value stays at or below 99999 and cannot overflow.
        const size_t maxDigits = strict_ ? nLength : 5;
        const char *start = text_;
        uint32_t value = 0;
        for (size_t digits = 0; digits < maxDigits && *text_ >= '0' && *text_ <= '9'; ++digits) {
            value = value * 10 + static_cast<uint32_t>(*text_++ - '0');
        }
        // The value is stored before the check, so a rejected number still shows in the date given
        // back. With no digit in the text the value is 0, which passes here.
        bool inRange = true;
        switch (token.field) {
            case Field::kDay:
                date_.dwDay = value;
                inRange = value < 32;
                break;
            case Field::kMonth:
                date_.dwMonth = value;
                inRange = value <= 12;
                break;
            default:
                date_.dwYear = value;
                inRange = value <= 2198;
                break;
        }
        if (!inRange) FailAt(psToken, nLength, start);
        return inRange;
    }

    // Matches a month or weekday name, full or abbreviated; the letters of an
    // unknown name are skipped.
    void ReadName(const Token &token, const char *psToken, size_t nLength) {
        const bool month = token.field == Field::kMonthName;
        const uint32_t count = month ? 12 : 7;
        for (uint32_t i = 0; i < count; ++i) {
            char name[256];
            size_t length =
                kt::DateNameText(month ? kt::DateName::kMonth : kt::DateName::kWeekday, i, name, sizeof name);
            // The full name is tried before the short one, so that "March" is not taken as "Mar"
            // with letters left over. A length of 0 must be passed over, as an empty name matches
            // any text.
            if (length > 0 && StartsWithIgnoringCase(text_, name, length)) {
                text_ += length;
                Store(month, i);
                return;
            }
            length = kt::DateNameText(month ? kt::DateName::kMonthShort : kt::DateName::kWeekdayShort, i, name,
                                      sizeof name);
            if (length > 0 && StartsWithIgnoringCase(text_, name, length)) {
                text_ += length;
                // Drops the rest of a longer abbreviation: "Sept" matches "Sep" and the "t" is
                // skipped.
                text_ = SkipLetters(text_);
                Store(month, i);
                return;
            }
        }
        FailAt(psToken, nLength, text_);
        text_ = SkipLetters(text_);
    }

    void Store(bool month, uint32_t index) {
        if (month) {
            date_.dwMonth = index + 1;
        } else {
            weekday_ = index;
        }
    }

    static const char *SkipLetters(const char *p) {
        while (kt::DateIsLetter(static_cast<unsigned char>(*p))) ++p;
        return p;
    }

    // The separator after a token; false when a strict separator is missing,
    // which ends parsing.
    bool SkipSeparator() {
        if (strict_) {
            const char c = *pattern_;
            // Tokens that touch in the pattern, or the end of the pattern, need no separator in
            // the text.
            if (c == '\0' || kt::DateIsLetter(static_cast<unsigned char>(c))) return true;
            if (*text_ != c) {
                Fail(text_);
                return false;
            }
            ++pattern_;
            ++text_;
            return true;
        }
        // Each side may skip one separator independently, so "dd/mm" accepts "5.3" as well as "5
        // 3"; blanks are left to Run.
        if (IsLooseSeparator(*pattern_)) ++pattern_;
        if (IsLooseSeparator(*text_)) ++text_;
        return true;
    }

    const char *text_;
    const char *pattern_;
    const bool strict_;
    CalendarDate date_{};
    uint32_t weekday_ = 0;
    int errors_ = 0;
};

}  // namespace

extern "C" KT_API StatusCode KTDateFormatParseStrEx(const char *psText, const char *psPattern, uint32_t dwFlags,
                                                    CalendarDate *ptDate, uint32_t *pdwWeekday, uint32_t dwPivot,
                                                    const char **ppsNext) {
    // Set before the null check so that these outputs are defined on that path too.
    if (ppsNext != nullptr) *ppsNext = psText;
    if (pdwWeekday != nullptr) *pdwWeekday = 0;
    if (psText == nullptr) {
        if (ptDate != nullptr) *ptDate = CalendarDate{};
        return _ErrorSignal(KT_ERR_BAD_DATE, "No text", 1);
    }
    DateParser parser(psText, psPattern, dwFlags);
    parser.Run();
    CalendarDate date = parser.Date();
    StatusCode status = KT_ERR_BAD_DATE;
    // After a parse error the date skips ValidateDateEx and goes back as read, with
    // KT_ERR_BAD_DATE. The weekday is not compared with the date, and 0 means either Sunday or no
    // weekday read.
    if (!parser.Failed()) status = ValidateDateEx(&date, dwPivot);
    if (ptDate != nullptr) *ptDate = date;
    if (pdwWeekday != nullptr) *pdwWeekday = parser.Weekday();
    if (ppsNext != nullptr) *ppsNext = parser.Next();
    return status;
}

extern "C" KT_API StatusCode KTDateFormatParseStr(const char *psText, const char *psPattern, CalendarDate *ptDate,
                                                  uint32_t *pdwWeekday, uint32_t dwPivot, const char **ppsNext) {
    return KTDateFormatParseStrEx(psText, psPattern, 0, ptDate, pdwWeekday, dwPivot, ppsNext);
}
