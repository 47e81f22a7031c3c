// The layout a written configuration gives its formatted lines (the
// element codes of AddressLine1..n in its batch section), and the small text
// helpers the quality benchmark's files share.
#pragma once

#include <string>
#include <vector>

namespace kt::quality {

// Each formatted line's element codes, in order.
using QualityLayout = std::vector<std::vector<std::string>>;

std::string QualityTrim(const std::string &text);
std::string QualityUpper(std::string text);
std::string QualityJoin(const std::vector<std::string> &lines, const char *separator);
// The edits between two texts (insertions, deletions, replacements).
size_t QualityEditDistance(const std::string &a, const std::string &b);

// Reads AddressLineCount and AddressLine1..n of the section of the ini
// file; false with *error set when the file or the keys are missing.
bool QualityReadLayout(const std::string &path, const std::string &section, QualityLayout *layout,
                       std::string *error);

// "P11 / S11 / L11 / C11": the layout on one line, for the report.
std::string QualityLayoutText(const QualityLayout &layout);

}  // namespace kt::quality
