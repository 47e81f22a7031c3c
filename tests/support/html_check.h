// A small checker of the HTML pages that the library writes: every element
// opened is closed, in order; tags are complete; outside tags no raw '<' or
// '>' stands and every '&' begins a character reference.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace kt::test {

// Elements that have no end tag.
inline bool IsVoidElement(std::string_view name) {
    for (std::string_view v : {"br", "hr", "meta", "img", "input", "link", "col", "area", "base", "wbr"}) {
        if (name == v) return true;
    }
    return false;
}

// "" when the page is well formed, else a description of the first fault.
inline std::string HtmlProblem(std::string_view page) {
    std::vector<std::string> open;
    size_t i = 0;
    while (i < page.size()) {
        const char c = page[i];
        if (c == '>') return "raw '>' at " + std::to_string(i);
        if (c == '&') {
            size_t j = i + 1;
            if (j < page.size() && page[j] == '#') {
                ++j;
                while (j < page.size() && std::isdigit(static_cast<unsigned char>(page[j]))) ++j;
            } else {
                while (j < page.size() && std::isalpha(static_cast<unsigned char>(page[j]))) ++j;
            }
            if (j == i + 1 || j >= page.size() || page[j] != ';' || page[j - 1] == '#') {
                return "raw '&' at " + std::to_string(i);
            }
            i = j + 1;
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        // A tag: up to the '>' that is not inside a quoted value.
        size_t j = i + 1;
        char quote = '\0';
        while (j < page.size() && (quote != '\0' || page[j] != '>')) {
            if (quote != '\0') {
                if (page[j] == quote) quote = '\0';
            } else if (page[j] == '"' || page[j] == '\'') {
                quote = page[j];
            } else if (page[j] == '<') {
                return "'<' inside a tag at " + std::to_string(j);
            }
            ++j;
        }
        if (j >= page.size()) return "unterminated tag at " + std::to_string(i);
        std::string_view body = page.substr(i + 1, j - i - 1);
        const bool closing = !body.empty() && body[0] == '/';
        if (closing) body.remove_prefix(1);
        size_t n = 0;
        while (n < body.size() && std::isalnum(static_cast<unsigned char>(body[n]))) ++n;
        std::string name(body.substr(0, n));
        for (char &ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name.empty()) return "tag without a name at " + std::to_string(i);
        if (closing) {
            if (open.empty()) return "</" + name + "> closes nothing";
            if (open.back() != name) return "</" + name + "> closes <" + open.back() + ">";
            open.pop_back();
        } else if (!IsVoidElement(name)) {
            open.push_back(name);
        }
        i = j + 1;
    }
    if (!open.empty()) return "<" + open.back() + "> is not closed";
    return "";
}

}  // namespace kt::test
