#include "quality/quality_judge.h"
#include "quality/quality_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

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

namespace {

std::string QualityTrimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool QualityEchoesInput(const std::string &input, const QualityAnswer &answer) {
    if (answer.status < 0 || !answer.postcode.empty() || answer.code.size() < 2 || answer.code[1] != '0')
        return false;
    std::unordered_set<std::string> fields;
    std::string unquoted;
    for (char c : input)
        if (c != '"') unquoted += c;
    for (size_t start = 0;;) {
        const size_t comma = unquoted.find(',', start);
        fields.insert(QualityTrimmed(unquoted.substr(start, comma == std::string::npos ? std::string::npos
                                                                                         : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    fields.insert(QualityTrimmed(unquoted));  // a quoted input kept on one line
    for (const std::string &line : answer.lines) {
        const std::string trimmed = QualityTrimmed(line);
        if (!trimmed.empty() && fields.count(trimmed) == 0) return false;
    }
    return true;
}

std::vector<std::string> QualityWords(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == '\'') continue;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Words of this many letters or more may come back corrected by one letter;
// in an answer that agrees with the truth, words of the shorter length too.
constexpr size_t kQualityCorrectedLength = 5;
constexpr size_t kQualityCorrectedInTrueLength = 3;

std::vector<std::string> QualityLostWords(const QualityCase &c, const QualityAnswer &answer, bool answerTrue) {
    if (answer.status < 0) return {};
    std::unordered_set<std::string> given;
    const auto add = [&given](const std::string &text) {
        for (std::string &word : QualityWords(text)) given.insert(std::move(word));
    };
    for (const std::string &line : answer.lines) add(line);
    for (const std::string &line : answer.unused) add(line);
    add(answer.postcode);
    if (given.empty()) return {};
    const std::vector<std::string> typed = QualityWords(c.input);
    std::vector<std::string> lost;
    for (size_t i = 0; i < typed.size(); ++i) {
        if (given.count(typed[i]) != 0) continue;
        const auto corrected = c.corrections.find(typed[i]);
        if (corrected != c.corrections.end() && given.count(corrected->second) != 0) continue;
        if (i > 0 && given.count(typed[i - 1] + typed[i]) != 0) continue;
        if (i + 1 < typed.size() && given.count(typed[i] + typed[i + 1]) != 0) continue;
        bool split = false;  // "36A" given as 36 and A
        for (size_t at = 1; at < typed[i].size() && !split; ++at)
            split = given.count(typed[i].substr(0, at)) != 0 && given.count(typed[i].substr(at)) != 0;
        if (split) continue;
        // A longer word the answer corrected by one letter is in it, as a
        // corrected typo is (the confidence says it was corrected).
        const size_t correctable = answerTrue ? kQualityCorrectedInTrueLength : kQualityCorrectedLength;
        bool corrected1 = false;
        for (const std::string &word : given)
            corrected1 = corrected1 || (typed[i].size() >= correctable && QualityEditDistance(typed[i], word) == 1);
        if (corrected1) continue;
        lost.push_back(typed[i]);
    }
    return lost;
}

bool QualityPremiseNotTypedAtNine(const QualityAnswer &answer) {
    // The match code: type, confidence, postcode and address actions, then
    // the generic, country and extra words as eight hexadecimal digits each.
    constexpr size_t kCountryAt = 12, kWordSize = 8;
    constexpr unsigned long kPremiseNotTyped = 0x1000;
    if (answer.code.size() < kCountryAt + kWordSize || answer.code[1] != '9') return false;
    const unsigned long country = std::strtoul(answer.code.substr(kCountryAt, kWordSize).c_str(), nullptr, 16);
    return (country & kPremiseNotTyped) != 0;
}

}  // namespace kt::quality
