/*
 * Turns one section of an ini file into lists of element codes, one list per formatted line, and
 * supplies the string helpers for parsing and report text. The reader first gathers the section's
 * keys in a map, so their order in the file does not matter, then looks up the count and each
 * numbered line. Failures come back as false with a message in *error.
 */
#include "quality/quality_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "bench_bulk_installation.h"

namespace kt::quality {

std::string QualityTrim(const std::string &text) {
    // The '\r' matters for files with CRLF line ends, where getline can leave it on the line.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string QualityUpper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string QualityJoin(const std::vector<std::string> &lines, const char *separator) {
    std::string text;
    for (const std::string &line : lines) {
        // Tests the text so far, not the position: A, empty, B joined with a comma gives "A,,B",
        // but empty entries at the front leave no separator.
        if (!text.empty()) text += separator;
        text += line;
    }
    return text;
}

size_t QualityEditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // One row serves for the whole table, so the old value is kept before it is
            // overwritten: it is the diagonal of the next column. From "AB" to "B" the row goes 0
            // 1, then 1 1, then 2 1, giving 1.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// file; false with *error set when the file or the keys are missing.
bool QualityReadLayout(const std::string &path, const std::string &section, QualityLayout *layout,
                       std::string *error) {
    std::string text;
    if (!kt::bench::BenchReadFile(path, &text)) {
        *error = "cannot read " + path;
        return false;
    }
    std::map<std::string, std::string> keys;  // upper-case key, value
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    // "[SECTION]", built by appending (g++ 12 warns wrongly of an overlapping
    // copy in "[" + text + "]" here).
    std::string header = "[";
    header += QualityUpper(section);
    header += ']';
    while (std::getline(lines, line)) {
        line = QualityTrim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Any other header ends the section; a second header of the same name resumes it, and
            // a repeated key then replaces the earlier value.
            inSection = QualityUpper(line) == header;
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != std::string::npos)
            keys[QualityUpper(QualityTrim(line.substr(0, equals)))] = QualityTrim(line.substr(equals + 1));
    }
    const auto count = keys.find("ADDRESSLINECOUNT");
    if (count == keys.end()) {
        *error = "no AddressLineCount in [" + section + "] of " + path;
        return false;
    }
    // Text that is not a number converts to 0, which the check for an empty layout below turns
    // into an error.
    layout->assign(std::strtoul(count->second.c_str(), nullptr, 10), {});
    for (size_t n = 0; n < layout->size(); ++n) {
        const auto value = keys.find("ADDRESSLINE" + std::to_string(n + 1));
        // A line without a key stays in the layout as an empty list, so later lines keep their
        // positions.
        if (value == keys.end()) continue;
        std::istringstream elements(value->second);
        std::string element;
        while (std::getline(elements, element, ',')) {
            element = QualityUpper(QualityTrim(element));
            if (!element.empty()) (*layout)[n].push_back(element);
        }
    }
    if (layout->empty()) {
        *error = "AddressLineCount 0 in [" + section + "] of " + path;
        return false;
    }
    return true;
}

std::string QualityLayoutText(const QualityLayout &layout) {
    std::vector<std::string> lines;
    for (const std::vector<std::string> &line : layout) lines.push_back(QualityJoin(line, ","));
    return QualityJoin(lines, " / ");
}

}  // namespace kt::quality
