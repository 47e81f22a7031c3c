// Dumps to the application log: a block of text data line by line (plain,
// in one line, or laid out as markup with a line per tag) and binary data as
// hex-dump rows. Each dump holds the app-log lock throughout, so its lines
// are not interleaved with other messages.
#include <cinttypes>
#include <cstdio>

#include "kernel/log/kt_applog_internal.h"
#include "kt_string.h"

namespace kt::applog {

namespace {

// Characters of a block line before its line end and terminator.
constexpr size_t kLineRoom = KT_APPLOG_BLOCK_SIZE - 3;

constexpr uint32_t kRowMessageId = 2;
constexpr uint64_t kRowBytes = 16;

// The states of the markup layout.
enum MarkupState : int {
    kText = 0,          // outside a tag
    kTagOpen = 1,       // after '<'
    kOpeningEnd = 2,    // an opening tag ended: the depth rises
    kClosingTag = 3,    // after "</" met inside a line start
    kClosingEnd = 4,    // that closing tag ended: the depth falls
    kClosingAhead = 5,  // a closing tag seen ahead (the depth fell already)
    kNoDepth = 6,       // "<?", or an empty tag "<.../>": no change of depth
};

// Walks the data of one block and writes its lines.
class BlockWriter {
public:
    BlockWriter(uint32_t destinations, uint32_t flags, TextBuffer &line)
        : destinations_(destinations),
          markup_((flags & KT_APPLOG_BLOCK_MARKUP) != 0),
          oneLine_((flags & KT_APPLOG_BLOCK_ONE_LINE) != 0),
          line_(line) {}

    void Run(const unsigned char *data, uint64_t length) {
        for (uint64_t i = 0; i < length; ++i) {
            // A line filled before its first byte (by a long header) is
            // written first, so that no byte of the data is lost.
            if (line_.Full()) EndLine(false);
            bool byteEnds = Byte(data[i]);
            bool ends = byteEnds || i + 1 == length || line_.Full();
            if (markup_ && !lineStart_ && i + 2 < length && data[i + 1] == '<' && data[i + 2] == '/') {
                ends = true;
                state_ = kClosingAhead;
                Lower();
            }
            if (ends) EndLine(byteEnds);
        }
        // A header waiting for data that never came (one line, no data).
        if (line_.length() != 0) EndLine(false);
    }

private:
    // Takes one byte; true when it ends the line itself.
    bool Byte(unsigned char c) {
        if (c == '\r') return false;
        if (c == '\n') {
            if (oneLine_) {
                Copy(' ');
                return false;
            }
            return !(markup_ && lineStart_);
        }
        if (!markup_) {
            Copy(c);
            return false;
        }
        if (lineStart_ && c == ' ') return false;
        bool ends = false;
        if (c == '<' && state_ == kText) {
            state_ = kTagOpen;
        } else if (c == '>') {
            if (state_ == kTagOpen) {
                state_ = prev_ == '/' ? kNoDepth : kOpeningEnd;
            } else if (state_ == kClosingTag) {
                state_ = kClosingEnd;
            } else if (state_ == kClosingAhead) {
                state_ = kText;
            }
            ends = true;
        } else if (c == '?' && prev_ == '<') {
            state_ = kNoDepth;
        } else if (c == '/' && prev_ == '<' && state_ == kTagOpen) {
            state_ = kClosingTag;
        }
        if (state_ == kClosingEnd) {
            Lower();
            state_ = kText;
        }
        if (lineStart_) {
            // The indentation leaves room for the byte itself.
            for (uint64_t k = 0; k < depth_ && line_.Room() > 2; ++k) line_.Append("  ");
        }
        if (state_ == kOpeningEnd) {
            ++depth_;
            state_ = kText;
        }
        Copy(c);
        return ends;
    }

    void Copy(unsigned char c) {
        line_.Append(static_cast<char>(c));
        prev_ = c;
        lineStart_ = false;
    }

    void Lower() {
        if (depth_ > 0) --depth_;
    }

    // Writes the line, unless it is empty and no line end of the data asked
    // for it (blanks, carriage returns or dropped line ends at the end).
    void EndLine(bool byteEnds) {
        if (line_.length() != 0 || byteEnds) {
            line_.EndLine();
            Deliver(destinations_, line_.c_str());
        }
        line_.Clear();
        lineStart_ = true;
        if (markup_ && state_ == kNoDepth) state_ = kText;
    }

    const uint32_t destinations_;
    const bool markup_;
    const bool oneLine_;
    TextBuffer &line_;
    uint64_t depth_ = 0;
    int state_ = kText;
    unsigned char prev_ = 0;
    bool lineStart_ = false;
};

bool Printable(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_PRINTABLE) != 0; }

// One hex-dump row of up to 16 bytes.
void WriteRow(const unsigned char *bytes, uint64_t count) {
    char row[96];
    TextBuffer text(row, sizeof row);
    text.Append("  - ");
    for (uint64_t k = 0; k < kRowBytes; ++k) {
        char hex[4];
        if (k < count) {
            std::snprintf(hex, sizeof hex, "%02x ", bytes[k]);
            text.Append(hex);
        } else {
            text.Append("   ");
        }
    }
    text.Append("  |");
    for (uint64_t k = 0; k < kRowBytes; ++k) {
        if (k >= count) {
            text.Append(' ');
        } else {
            text.Append(Printable(bytes[k]) ? static_cast<char>(bytes[k]) : '.');
        }
    }
    text.Append('|');
    _AppLogMsg(kRowMessageId, text.c_str(), nullptr);
}

}  // namespace

}  // namespace kt::applog

using kt::applog::g_state;

extern "C" KT_API void _AppLogBlock(uint32_t dwId, const char *psText, const void *pvData, uint64_t qwLength,
                                    uint32_t dwFlags) {
    _LockGrab(&g_state.lock);
    char prefix[KT_APPLOG_PREFIX_SIZE];
    const uint32_t destinations = kt::applog::Route(dwId, prefix);
    if (destinations != 0) {
        kt::applog::TextBuffer line(g_state.block, sizeof g_state.block, kt::applog::kLineRoom);
        // The prefix (at most 63 characters) is well within the 4091 that
        // the header line allows it.
        if (prefix[0] != '\0') {
            line.Append(prefix);
            line.Append(' ');
        }
        char length[64];
        std::snprintf(length, sizeof length, " (Block data %" PRIu64 ") ", qwLength);
        line.Append(psText);
        line.Append(length);
        if ((dwFlags & KT_APPLOG_BLOCK_ONE_LINE) == 0) {
            line.EndLine();
            kt::applog::Deliver(destinations, line.c_str());
            line.Clear();
        }
        kt::applog::BlockWriter writer(destinations, dwFlags, line);
        writer.Run(static_cast<const unsigned char *>(pvData), pvData != nullptr ? qwLength : 0);
    }
    _LockRelease(&g_state.lock);
}

extern "C" KT_API void KTAppLogBinary(uint32_t dwId, const char *psText, const void *pvData, uint64_t qwLength) {
    _LockGrab(&g_state.lock);
    char prefix[KT_APPLOG_PREFIX_SIZE];
    if (kt::applog::Route(dwId, prefix) != 0) {
        char extra[64];
        std::snprintf(extra, sizeof extra, "Binary data (%" PRIu64 ")", qwLength);
        _AppLogMsg(dwId, psText, extra);
        const auto *bytes = static_cast<const unsigned char *>(pvData);
        const uint64_t length = bytes != nullptr ? qwLength : 0;
        for (uint64_t offset = 0; offset < length; offset += kt::applog::kRowBytes) {
            const uint64_t rest = length - offset;
            kt::applog::WriteRow(bytes + offset, rest < kt::applog::kRowBytes ? rest : kt::applog::kRowBytes);
        }
    }
    _LockRelease(&g_state.lock);
}
