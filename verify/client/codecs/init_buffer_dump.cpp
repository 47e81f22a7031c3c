// The field dump of the initialise body: the section walk with a visitor
// that writes one line per field present on the wire,
// "<section> <name> <value>". Names of list entries carry their index
// ("sets[0].adsName"); counts are "<list>.count". Numbers are decimal,
// elements "object,level,item" with "*" for 0xffff, texts quoted (", \ and
// bytes outside printable ASCII as \xNN), rules "<length>:<hex code>",
// packed records in hexadecimal.
#include <cstdio>
#include <string>
#include <vector>

#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/init_buffer_sections.h"

namespace kt::vrc {
namespace {

using initbody::Width;

void AppendHex(std::string &out, const uint8_t *bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xf];
    }
}

void AppendField(std::string &out, uint16_t value) {
    if (value == 0xffff)
        out += '*';
    else
        out += std::to_string(value);
}

class InitDumper {
public:
    std::string Take() { return std::move(out_); }

    bool At(uint32_t section) {
        section_ = section;
        return true;
    }
    void Enter(const char *name, size_t index) {
        std::string prefix = Name(name);
        prefix += '[' + std::to_string(index) + ']';
        prefixes_.push_back(std::move(prefix));
    }
    void Leave() { prefixes_.pop_back(); }

    bool U16(const char *name, uint16_t value, uint32_t) { return Line(name, std::to_string(value)); }
    bool I16(const char *name, int16_t value) { return Line(name, std::to_string(value)); }
    bool U32(const char *name, uint32_t value) { return Line(name, std::to_string(value)); }

    bool Text(const char *name, const std::string &text, size_t) {
        std::string quoted = "\"";
        for (const char c : text) {
            const auto byte = static_cast<uint8_t>(c);
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += c;
            } else if (byte >= 0x20 && byte < 0x7f) {
                quoted += c;
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                quoted += escaped;
            }
        }
        quoted += '"';
        return Line(name, quoted);
    }

    bool Rule(const char *name, const InitRule &code) {
        std::string value = std::to_string(code.size()) + ':';
        AppendHex(value, code.data(), code.size());
        return Line(name, value);
    }

    bool Element(const char *name, const InitElement &e) {
        std::string value;
        AppendField(value, e.object);
        value += ',';
        AppendField(value, e.level);
        value += ',';
        AppendField(value, e.item);
        return Line(name, value);
    }

    template <class Record>
    bool Raw(const char *name, const Record &record) {
        std::string value;
        AppendHex(value, reinterpret_cast<const uint8_t *>(&record), sizeof record);
        return Line(name, value);
    }

    template <class List>
    bool Count(const char *name, const List &list, Width, uint32_t, size_t) {
        return Line((std::string(name) + ".count").c_str(), std::to_string(list.size()));
    }

    // The entries follow; the count is not on the wire.
    template <class List>
    bool Fixed(const char *, const List &, size_t) {
        return true;
    }

    bool TextsToEnd(const char *name, const std::vector<std::string> &texts) {
        for (size_t i = 0; i < texts.size(); ++i) {
            Enter(name, i);
            Text("", texts[i], initbody::kUnlimitedText);
            Leave();
        }
        return true;
    }

private:
    // The field's full name: the entry prefix, a dot, the name (either may
    // be empty).
    std::string Name(const char *name) const {
        std::string full = prefixes_.empty() ? std::string() : prefixes_.back();
        if (*name != '\0') {
            if (!full.empty()) full += '.';
            full += name;
        }
        return full;
    }

    bool Line(const char *name, const std::string &value) {
        out_ += std::to_string(section_);
        out_ += ' ';
        out_ += Name(name);
        out_ += ' ';
        out_ += value;
        out_ += '\n';
        return true;
    }

    std::string out_;
    std::vector<std::string> prefixes_;
    uint32_t section_ = 0;
};

}  // namespace

std::string DumpInitialiseRecord(const InitialiseRecord &record) {
    InitDumper dumper;
    initbody::WalkInitialiseSections(dumper, record);
    return dumper.Take();
}

}  // namespace kt::vrc
