// Reader of the readable source of a language file.
//
//   # comment                         (blank lines are skipped too)
//   title <text>                      the language title
//   module <name> number <owner>      a module of texts by number
//   module <name> code <owner>        a module of texts by status code
//   <number or code> <text>           a text of the current module
//
// The text is the rest of the line after the blanks that follow the number;
// "\\" stands for a backslash and "\xHH" for the byte HH (texts are
// Windows-1252, the file itself stays ASCII). Numbers left out are empty
// texts.
#include "support/writers/resource_source.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kt::test {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first word of line (up to a blank) and, in rest, the text after the
// blanks that follow it.
std::string_view FirstWord(std::string_view line, std::string_view &rest) {
    size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    size_t next = end;
    while (next < line.size() && IsBlank(line[next])) ++next;
    rest = line.substr(next);
    return line.substr(0, end);
}

std::optional<long> ParseNumber(std::string_view word) {
    if (word.empty() || word.size() > 8) return std::nullopt;
    size_t i = word[0] == '-' ? 1 : 0;
    if (i == word.size()) return std::nullopt;
    for (size_t k = i; k < word.size(); ++k) {
        if (word[k] < '0' || word[k] > '9') return std::nullopt;
    }
    return std::strtol(std::string(word).c_str(), nullptr, 10);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return std::nullopt;
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
                   HexDigit(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

struct PendingModule {
    std::string name;
    std::string owner;
    bool coded = false;
    std::map<long, std::string> numbered;
    std::vector<std::pair<int16_t, std::string>> entries;
    std::set<long> codes;
};

void Flush(std::optional<PendingModule> &module, ResourceWriter &writer) {
    if (!module) return;
    if (module->coded) {
        writer.AddCoded(module->name, module->owner, std::move(module->entries));
    } else {
        std::vector<std::string> texts;
        if (!module->numbered.empty()) texts.resize(static_cast<size_t>(module->numbered.rbegin()->first) + 1);
        for (auto &[number, text] : module->numbered) texts[static_cast<size_t>(number)] = std::move(text);
        writer.AddNumbered(module->name, module->owner, std::move(texts));
    }
    module.reset();
}

}  // namespace

bool ParseResourceSource(std::string_view source, ResourceWriter &writer, std::string &error) {
    std::optional<PendingModule> module;
    size_t lineNumber = 0;
    auto fail = [&](const std::string &reason) {
        error = "line " + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    while (!source.empty()) {
        const size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        source = end == std::string_view::npos ? std::string_view{} : source.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;

        std::string_view rest;
        const std::string_view word = FirstWord(line, rest);
        if (word == "title") {
            std::optional<std::string> title = Unescape(rest);
            if (!title) return fail("bad escape or non-ASCII byte in the title");
            writer.SetTitle(*title);
        } else if (word == "module") {
            Flush(module, writer);
            std::string_view afterName;
            const std::string_view name = FirstWord(rest, afterName);
            std::string_view owner;
            const std::string_view kind = FirstWord(afterName, owner);
            if (name.empty() || owner.empty()) return fail("module needs a name, a kind and an owner");
            if (kind != "number" && kind != "code") return fail("module kind must be 'number' or 'code'");
            module = PendingModule{std::string(name), std::string(owner), kind == "code", {}, {}, {}};
        } else {
            const std::optional<long> number = ParseNumber(word);
            if (!number) return fail("expected title, module or a number");
            if (!module) return fail("text before the first module");
            std::optional<std::string> text = Unescape(rest);
            if (!text) return fail("bad escape or non-ASCII byte in the text");
            if (module->coded) {
                if (*number < -32768 || *number > 32767) return fail("code outside -32768 to 32767");
                if (!module->codes.insert(*number).second) return fail("code given twice");
                module->entries.emplace_back(static_cast<int16_t>(*number), std::move(*text));
            } else {
                if (*number < 0 || *number > 65534) return fail("number outside 0 to 65534");
                if (!module->numbered.emplace(*number, std::move(*text)).second) return fail("number given twice");
            }
        }
    }
    Flush(module, writer);
    return true;
}

}  // namespace kt::test
