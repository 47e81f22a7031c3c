// The formatter of the dump printer: the standard conversions over typed
// arguments, with the text that data inserts escaped for HTML.
//
// The format is the dump writer's own markup and is copied as it stands; only
// what a %s or %c conversion inserts comes from data, so only that is escaped.
// Arguments are typed, so a conversion that does not match its argument is
// shown as text instead of reading an argument of another kind.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "kernel/log/kt_dump_internal.h"

namespace kt::dump {
namespace {

// The character reference of a character that data must not write raw into
// a page; an empty text for a 0 byte (dropped); nullptr for any other.
const char *Reference(char c) {
    switch (c) {
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        case '\0': return "";
        default: return nullptr;
    }
}

// Writes into a buffer of fixed size and keeps the byte of the terminator;
// a piece that does not fit sets the overflow and writes nothing more.
class Output {
public:
    Output(char *buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

    bool overflow() const { return overflow_; }
    size_t used() const { return used_; }

    void Put(std::string_view text) {
        if (overflow_) return;
        if (text.size() >= size_ - used_) {
            overflow_ = true;
            return;
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
        buffer_[used_] = '\0';
    }

    void PutSpaces(size_t count) {
        if (overflow_) return;
        if (count >= size_ - used_) {
            overflow_ = true;
            return;
        }
        std::memset(buffer_ + used_, ' ', count);
        used_ += count;
        buffer_[used_] = '\0';
    }

    void PutEscaped(std::string_view text) {
        if (!overflow_ && !AppendHtmlEscaped(buffer_, size_, &used_, text)) overflow_ = true;
    }

    // Formats with the standard formatted print straight into the room left.
    template <typename Value>
    void PutFormatted(const char *format, Value value) {
        if (overflow_) return;
        const size_t room = size_ - used_;
        const int n = std::snprintf(buffer_ + used_, room, format, value);
        if (n < 0 || static_cast<size_t>(n) >= room) {
            buffer_[used_] = '\0';
            overflow_ = true;
            return;
        }
        used_ += static_cast<size_t>(n);
    }

private:
    char *buffer_;
    size_t size_;
    size_t used_ = 0;
    bool overflow_ = false;
};

// One parsed conversion: '%', flags, width, precision, length modifier and
// conversion character.
struct Conversion {
    std::string_view text;  // all of it, from the '%' on
    std::string_view flags;
    std::string_view width;
    bool hasPrecision = false;
    std::string_view precision;
    int bits = 32;        // width of an integer argument that the modifier names
    bool wide = false;    // 'l' (a wide character or string for %c and %s)
    char kind = '\0';
};

// Longest conversion text accepted; longer ones are written as text.
constexpr size_t kMaxConversion = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses the conversion that begins at format[start] ('%'). False for a
// conversion that is cut off, uses '*' or a conversion character not served.
bool Parse(std::string_view format, size_t start, Conversion &conv) {
    size_t i = start + 1;
    const size_t flagsAt = i;
    while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) ++i;
    conv.flags = format.substr(flagsAt, i - flagsAt);
    const size_t widthAt = i;
    while (i < format.size() && IsDigit(format[i])) ++i;
    conv.width = format.substr(widthAt, i - widthAt);
    if (i < format.size() && format[i] == '.') {
        conv.hasPrecision = true;
        const size_t precisionAt = ++i;
        while (i < format.size() && IsDigit(format[i])) ++i;
        conv.precision = format.substr(precisionAt, i - precisionAt);
    }
    if (format.substr(i, 2) == "hh") {
        conv.bits = 8;
        i += 2;
    } else if (format.substr(i, 2) == "ll") {
        conv.bits = 64;
        i += 2;
    } else if (i < format.size()) {
        switch (format[i]) {
            case 'h': conv.bits = 16; ++i; break;
            case 'l': conv.bits = 64; conv.wide = true; ++i; break;
            case 'j': case 'z': case 't': case 'L': case 'q': conv.bits = 64; ++i; break;
            default: break;
        }
    }
    if (i >= format.size()) return false;
    conv.kind = format[i];
    conv.text = format.substr(start, i + 1 - start);
    if (conv.text.size() > kMaxConversion) return false;
    return std::string_view("diuoxXcsp").find(conv.kind) != std::string_view::npos;
}

// A run of digits as a count; saturates, which any buffer then refuses.
size_t Count(std::string_view digits) {
    size_t value = 0;
    for (char c : digits) {
        if (value > (std::numeric_limits<size_t>::max() - 9) / 10) return std::numeric_limits<size_t>::max();
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return value;
}

bool Matches(const Conversion &conv, const PrintArg &arg) {
    switch (conv.kind) {
        case 's': return arg.kind == PrintArg::Kind::kString && !conv.wide;
        case 'p': return arg.kind == PrintArg::Kind::kPointer;
        case 'c': return arg.kind == PrintArg::Kind::kInteger && !conv.wide;
        default: return arg.kind == PrintArg::Kind::kInteger;
    }
}

// The standard format of the conversion with flags, width and precision kept
// and the modifier made "ll", for formatting a long long.
void IntegerFormat(const Conversion &conv, char (&format)[kMaxConversion + 8]) {
    std::snprintf(format, sizeof format, "%%%.*s%.*s%s%.*sll%c", static_cast<int>(conv.flags.size()),
                  conv.flags.data(), static_cast<int>(conv.width.size()), conv.width.data(),
                  conv.hasPrecision ? "." : "", static_cast<int>(conv.precision.size()), conv.precision.data(),
                  conv.kind);
}

void PutInteger(Output &out, const Conversion &conv, uint64_t bits) {
    char format[kMaxConversion + 8];
    IntegerFormat(conv, format);
    if (conv.kind == 'd' || conv.kind == 'i') {
        long long value;
        switch (conv.bits) {
            case 8: value = static_cast<signed char>(bits); break;
            case 16: value = static_cast<int16_t>(bits); break;
            case 32: value = static_cast<int32_t>(bits); break;
            default: value = static_cast<int64_t>(bits); break;
        }
        out.PutFormatted(format, value);
    } else {
        unsigned long long value;
        switch (conv.bits) {
            case 8: value = static_cast<uint8_t>(bits); break;
            case 16: value = static_cast<uint16_t>(bits); break;
            case 32: value = static_cast<uint32_t>(bits); break;
            default: value = bits; break;
        }
        out.PutFormatted(format, value);
    }
}

// Text of %s or %c: cut to the precision, escaped, padded with blanks to the
// width (counted in characters of the data, as the standard print counts).
void PutText(Output &out, const Conversion &conv, std::string_view text) {
    const size_t width = Count(conv.width);
    const size_t pad = width > text.size() ? width - text.size() : 0;
    const bool left = conv.flags.find('-') != std::string_view::npos;
    if (!left) out.PutSpaces(pad);
    out.PutEscaped(text);
    if (left) out.PutSpaces(pad);
}

void PutPointer(Output &out, const Conversion &conv, const void *pointer) {
    char format[kMaxConversion + 8];
    const bool left = conv.flags.find('-') != std::string_view::npos;
    std::snprintf(format, sizeof format, "%%%s%.*sp", left ? "-" : "", static_cast<int>(conv.width.size()),
                  conv.width.data());
    out.PutFormatted(format, pointer);
}

void PutConversion(Output &out, const Conversion &conv, const PrintArg &arg) {
    switch (conv.kind) {
        case 's': {
            const char *text = arg.text != nullptr ? arg.text : "(null)";
            const size_t length = conv.hasPrecision ? strnlen(text, Count(conv.precision)) : std::strlen(text);
            PutText(out, conv, std::string_view(text, length));
            break;
        }
        case 'c': {
            const char c = static_cast<char>(static_cast<unsigned char>(arg.bits));
            PutText(out, conv, std::string_view(&c, 1));
            break;
        }
        case 'p': PutPointer(out, conv, arg.pointer); break;
        default: PutInteger(out, conv, arg.bits); break;
    }
}

}  // namespace

bool AppendHtmlEscaped(char *buffer, size_t size, size_t *used, std::string_view text) {
    size_t needed = 0;
    for (char c : text) {
        const char *ref = Reference(c);
        needed += ref != nullptr ? std::strlen(ref) : 1;
    }
    if (*used >= size || needed >= size - *used) return false;
    char *next = buffer + *used;
    for (char c : text) {
        if (const char *ref = Reference(c)) {
            const size_t n = std::strlen(ref);
            std::memcpy(next, ref, n);
            next += n;
        } else {
            *next++ = c;
        }
    }
    *next = '\0';
    *used += needed;
    return true;
}

int64_t FormatHtml(char *buffer, size_t size, const char *psFormat, std::span<const PrintArg> args) {
    Output out(buffer, size);
    const std::string_view format = psFormat != nullptr ? std::string_view(psFormat) : std::string_view();
    size_t next = 0;
    size_t i = 0;
    while (i < format.size() && !out.overflow()) {
        const size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.Put(format.substr(i));
            break;
        }
        out.Put(format.substr(i, percent - i));
        if (format.substr(percent, 2) == "%%") {
            out.Put("%");
            i = percent + 2;
            continue;
        }
        Conversion conv;
        if (!Parse(format, percent, conv)) {
            // Not a conversion served here: the '%' stays text, and so does
            // what follows it.
            out.Put("%");
            i = percent + 1;
            continue;
        }
        if (next < args.size() && Matches(conv, args[next])) {
            PutConversion(out, conv, args[next]);
        } else {
            out.Put(conv.text);
        }
        if (next < args.size()) ++next;
        i = percent + conv.text.size();
    }
    if (out.overflow()) {
        buffer[0] = '\0';
        return -1;
    }
    return static_cast<int64_t>(out.used());
}

}  // namespace kt::dump
