#include "quality/quality_judge.h"

#include <algorithm>
#include <cstdint>

namespace kt::quality {

const char *const kOutcomeNames[kOutcomeCount] = {"right",   "confident wrong", "other wrong",
                                                  "partial", "no match",        "failed"};

namespace {

// The true values of the line's elements that are not empty, in order.
std::vector<std::string> QualityLineParts(const std::vector<std::string> &elements, const QualityTruth &truth) {
    std::vector<std::string> parts;
    for (const std::string &element : elements) {
        const auto value = truth.elements.find(element);
        if (value != truth.elements.end() && !value->second.empty()) parts.push_back(value->second);
    }
    return parts;
}

// Whether got is the parts with some of them left out (each part whole or
// absent, in order, blank-separated); *whole when none is left out. An
// empty line agrees (everything left out).
bool QualityLineAgrees(const std::string &got, const std::vector<std::string> &parts, bool *whole) {
    const uint32_t all = (1u << parts.size()) - 1;
    for (uint32_t kept = 0; kept <= all; ++kept) {
        std::string line;
        for (size_t i = 0; i < parts.size(); ++i) {
            if ((kept & (1u << i)) == 0) continue;
            if (!line.empty()) line += ' ';
            line += parts[i];
        }
        if (line == got) {
            *whole = kept == all;
            return true;
        }
    }
    return false;
}

}  // namespace

QualityOutcome QualityJudge(const QualityLayout &layout, const QualityTruth &truth, bool inData,
                            const QualityAnswer &answer) {
    if (answer.status < 0) return kFailed;
    bool agrees = true, whole = true, returned = false;
    for (size_t n = 0; n < std::max(layout.size(), answer.lines.size()); ++n) {
        const std::string got = n < answer.lines.size() ? answer.lines[n] : "";
        const std::vector<std::string> parts = n < layout.size() ? QualityLineParts(layout[n], truth)
                                                                 : std::vector<std::string>{};
        bool lineWhole = false;
        if (!QualityLineAgrees(got, parts, &lineWhole)) agrees = false;
        whole = whole && lineWhole;
        returned = returned || !got.empty();
    }
    if (!answer.postcode.empty()) {
        returned = true;
        if (answer.postcode != truth.postcode) agrees = false;
    }
    whole = whole && answer.postcode == truth.postcode;
    if (!agrees) return answer.code.size() > 1 && answer.code[1] == '9' ? kConfidentWrong : kOtherWrong;
    if (!returned) return kNoMatch;
    return whole && inData ? kRight : kPartial;
}

}  // namespace kt::quality
