// Formatting a date by a pattern into a caller's buffer.
#include <cstdio>
#include <cstring>

#include "kernel/dates/kt_date_internal.h"
#include "kt_date.h"

namespace {

// Writes into the caller's buffer and keeps count of the room left; the byte
// for the terminator is never handed out.
class Output {
public:
    // nSize must be at least 1, or the room would wrap to a huge count; KTDateFormatStrEx turns 0
    // away before.
    Output(char *psBuffer, size_t nSize) : next_(psBuffer), room_(nSize - 1) {}

    size_t Room() const { return room_; }

    // Does no check of its own: the caller must have seen Room() above 0.
    void Put(char c) {
        *next_++ = c;
        --room_;
    }

    // Copies as much of the text as fits.
    void PutCut(const char *psText, size_t nLength) {
        const size_t count = nLength < room_ ? nLength : room_;
        std::memcpy(next_, psText, count);
        next_ += count;
        room_ -= count;
    }

    // Copies a name; when it does not fit, its last character in the room
    // becomes '~' so that the cut shows, as resource texts are cut.
    void PutName(const char *psText, size_t nLength) {
        if (nLength <= room_) {
            PutCut(psText, nLength);
            return;
        }
        // Needs a room of at least 1, which the loop condition in KTDateFormatStrEx ensures.
        // "September" in a room of 5 becomes "Sept~".
        PutCut(psText, room_ - 1);
        Put('~');
    }

    void Terminate() { *next_ = '\0'; }

private:
    char *next_;
    size_t room_;
};

char AsciiLower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

}  // namespace

// Walks the pattern once: non-letters are copied, and a run of one repeated letter is replaced by
// a number or name chosen by letter and run length. The caller's date is corrected in place first,
// which keeps the month index in 0-11. The result is 1 only when room is left over, so a text that
// fills the buffer exactly counts as cut: "5/3" needs an nSize of 5, not 4.
extern "C" KT_API int KTDateFormatStrEx(char *psBuffer, size_t nSize, const char *psPattern, CalendarDate *ptDate) {
    if (psBuffer == nullptr || nSize == 0) return 0;
    psBuffer[0] = '\0';
    if (ptDate == nullptr) return 0;
    ValidateDate(ptDate);
    const CalendarDate date = *ptDate;
    const uint32_t weekday = kt::WeekdayOfDayNumber(DateToDays(&date));

    Output out(psBuffer, nSize);
    bool numberCut = false;
    const char *p = psPattern != nullptr ? psPattern : "";
    while (*p != '\0' && out.Room() > 0) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kt::DateIsLetter(c)) {
            out.Put(*p++);
            continue;
        }
        // The run is counted on exact bytes, before case folding, so "dd" is one field but "dD" is
        // two and prints 55 on the 5th. A run with no meaning, such as "yyy" or "ddddd", is
        // skipped and writes nothing.
        size_t run = 1;
        while (p[run] == *p) ++run;
        p += run;

        const char *numberFormat = nullptr;
        uint32_t number = 0;
        size_t numberRoom = 2;
        bool isName = false;
        kt::DateName name = kt::DateName::kMonth;
        uint32_t nameIndex = 0;
        switch (AsciiLower(c)) {
            case 'd':
                if (run <= 2) {
                    numberFormat = run == 1 ? "%u" : "%02u";
                    number = date.dwDay;
                } else if (run <= 4) {
                    isName = true;
                    name = run == 3 ? kt::DateName::kWeekdayShort : kt::DateName::kWeekday;
                    nameIndex = weekday;
                }
                break;
            case 'm':
                if (run <= 2) {
                    numberFormat = run == 1 ? "%u" : "%02u";
                    number = date.dwMonth;
                } else if (run <= 4) {
                    isName = true;
                    name = run == 3 ? kt::DateName::kMonthShort : kt::DateName::kMonth;
                    nameIndex = date.dwMonth - 1;
                }
                break;
            case 'y':
                if (run == 2) {
                    numberFormat = "%02u";
                    number = date.dwYear % 100;
                } else if (run == 4) {
                    numberFormat = "%04u";
                    number = date.dwYear;
                    numberRoom = 4;
                }
                break;
            default:
                break;
        }

        if (numberFormat != nullptr) {
            // The room asked for is 2, or 4 for "yyyy", even when "d" would print a single digit;
            // with less, formatting stops before the number.
            if (out.Room() < numberRoom) {
                numberCut = true;
                break;
            }
            char digits[16];
            const int length = std::snprintf(digits, sizeof digits, numberFormat, number);
            // A year above 9999 has more than four digits and may be trimmed here; the room is
            // then 0, so the method still returns 0.
            out.PutCut(digits, length > 0 ? static_cast<size_t>(length) : 0);
        } else if (isName) {
            char text[256];
            const size_t length = kt::DateNameText(name, nameIndex, text, sizeof text);
            out.PutName(text, length);
        }
    }
    out.Terminate();
    return !numberCut && out.Room() > 0 ? 1 : 0;
}
