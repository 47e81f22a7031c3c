// The reader of the API trace file's text: plain "key=value" lines, no
// sections. Pure: works on bytes in memory, touches no file and no global.
#include <cstring>

#include "kernel/kt_api_internal.h"
#include "kt_string.h"

namespace kt::api {

namespace {

// Turns raw bytes, arriving in blocks of any size, into TraceSettings. Feed collects a line and
// EndLine gives it to ParseTraceLine, which splits it at the first '=' and skips unknown keys. A
// line may span several Feed calls, so Finish must follow the last one to handle a line without a
// line break. Each known key sets enabled, even when its own value is false, and a repeated key
// overwrites the earlier value.
bool Printable(char c) {
    const auto folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & KT_ATTR_PRINTABLE) != 0;
}

// Ignores case but not spaces: "APILOG" matches ApiLog, "ApiLog " does not.
bool KeyIs(std::string_view key, const char *name) {
    if (key.size() != std::strlen(name)) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const auto a = static_cast<unsigned char>(key[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        if (gachAnsiUpperCase[a] != gachAnsiUpperCase[b]) return false;
    }
    return true;
}

// The value as a terminated text (it ends at an embedded NUL byte).
void CopyValue(std::string_view value, char (&out)[kTraceLineMax + 1]) {
    size_t length = value.size() < kTraceLineMax ? value.size() : kTraceLineMax;
    std::memcpy(out, value.data(), length);
    out[length] = '\0';
}

}  // namespace

void ParseTraceLine(std::string_view line, TraceSettings &settings) {
    if (line.size() > kTraceLineMax) line = line.substr(0, kTraceLineMax);
    while (!line.empty() && (line.back() == ' ' || !Printable(line.back()))) line.remove_suffix(1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);

    char text[kTraceLineMax + 1];
    if (KeyIs(key, "ApiFile")) {
        settings.enabled = true;
        settings.fileMode = TraceFileMode::kFresh;
        if (!value.empty() && value.front() == '+') {
            // "ApiFile=+trace" gives kContinue and the name "trace"; the prefix is not part of the
            // name.
            settings.fileMode = TraceFileMode::kContinue;
            value.remove_prefix(1);
        } else if (!value.empty() && value.front() == '>') {
            settings.fileMode = TraceFileMode::kAppend;
            value.remove_prefix(1);
        }
        CopyValue(value, settings.fileName);
    } else if (KeyIs(key, "ApiConsole")) {
        settings.enabled = true;
        // KTStrBool gets only a pointer, so the value needs a terminated copy.
        CopyValue(value, text);
        settings.console = KTStrBool(text) != 0;
    } else if (KeyIs(key, "ApiLog")) {
        settings.enabled = true;
        CopyValue(value, text);
        settings.log = KTStrBool(text) != 0;
    }
}

void TraceTextReader::Feed(std::string_view bytes) {
    for (const char c : bytes) {
        // The flag outlives the call, so a CR LF pair split between two blocks still ends one
        // line, not two.
        const bool continuesCrLf = afterCr_ && c == '\n';
        afterCr_ = false;
        if (continuesCrLf) continue;
        if (c == '\n' || c == '\r') {
            EndLine();
            afterCr_ = c == '\r';
        } else if (length_ < sizeof line_) {
            // Bytes beyond the size of line_ are dropped until the next line break.
            line_[length_++] = c;
        }
    }
}

void TraceTextReader::Finish() {
    if (length_ != 0) EndLine();
    afterCr_ = false;
}

void TraceTextReader::EndLine() {
    ParseTraceLine(std::string_view(line_, length_), settings_);
    length_ = 0;
}

TraceSettings ParseTraceText(std::string_view text) {
    TraceSettings settings;
    TraceTextReader reader(settings);
    reader.Feed(text);
    reader.Finish();
    return settings;
}

}  // namespace kt::api
