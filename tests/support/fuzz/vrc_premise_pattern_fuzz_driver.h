// The fuzz driver of the premise pattern and template languages, shared by
// the fuzz target and the replay of its seed corpus. Input: two control
// bytes, then pattern, text and template separated by NUL bytes (missing
// parts are empty).
//   byte 0: bit 0 whole word, bit 1 field stop, bits 2-3 number of capture
//           texts (0 = no capture array), bits 4-7 pick the capture size
//   byte 1: output size of the template
// Checked: PatternMatch answers 0 or -1001 and no match with -1001; a match
// ends within the text (before the end or a blank with the whole word
// flag), depends only on the characters it took (the text cut after the
// match gives the same end and captures), closes no more captures than
// there are texts, each shorter than its size; a pattern without '<' and
// '>' matches alike with and without a capture array. ReformatString over
// the matched text and the captures answers 0 or -1001, leaves a text
// shorter than its buffer, and with the field stop hands back positions
// within the texts, the template position moving on for every further
// field. IsRangeForm over the text answers 1 only for two numbers, the
// first smaller, and always sets its word to 0. The capture texts and the
// output are heap blocks of exactly their size, so that the address
// sanitizer sees a write past any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::test {
namespace premise_pattern_fuzz {

constexpr size_t kCaptureSizes[16] = {0, 1, 2, 3, 4, 5, 8, 16, 32, 64, 96, 96, 96, 128, 256, 1024};

// Capture texts as PatternMatch fills them: `count` heap texts of `size`.
class FuzzCaptureTexts {
public:
    FuzzCaptureTexts(uint32_t count, size_t size) : size_(size) {
        for (uint32_t i = 0; i < count; ++i) {
            texts_.push_back(std::make_unique<char[]>(size));
            pointers_.push_back(texts_.back().get());
        }
    }
    char **array() { return pointers_.empty() ? nullptr : pointers_.data(); }
    uint32_t count() const { return static_cast<uint32_t>(pointers_.size()); }
    size_t size() const { return size_; }
    std::string text(uint32_t n) const { return pointers_[n]; }

private:
    size_t size_;
    std::vector<std::unique_ptr<char[]>> texts_;
    std::vector<char *> pointers_;
};

struct FuzzMatch {
    StatusCode status = 0;
    int matched = 0;
    size_t end = 0;
    uint32_t closed = 0;
    std::vector<std::string> captures;
};

inline FuzzMatch RunFuzzMatch(const std::string &text, const std::string &pattern, int wholeWord, uint32_t texts,
                              size_t captureSize, FuzzCaptureTexts *keep = nullptr) {
    FuzzCaptureTexts local(texts, captureSize);
    FuzzCaptureTexts &captures = keep != nullptr ? *keep : local;
    FuzzMatch result;
    uint32_t count = captures.count();
    result.status = kt::vrc::PatternMatch(text.c_str(), pattern.c_str(), wholeWord, &result.end, captures.array(),
                                          &count, captures.size(), &result.matched);
    result.closed = captures.array() != nullptr ? count : 0;
    for (uint32_t n = 0; n < result.closed && n < captures.count(); ++n) result.captures.push_back(captures.text(n));
    return result;
}

inline bool SameMatch(const FuzzMatch &a, const FuzzMatch &b) {
    return a.status == b.status && a.matched == b.matched && a.end == b.end && a.captures == b.captures;
}

inline bool CheckFuzzMatch(const std::string &text, const std::string &pattern, int wholeWord, uint32_t texts,
                           size_t captureSize) {
    FuzzCaptureTexts captures(texts, captureSize);
    const FuzzMatch match = RunFuzzMatch(text, pattern, wholeWord, texts, captureSize, &captures);
    if (match.status != KT_OK && match.status != KT_ERR_NO_MEMORY) return false;
    if (match.status != KT_OK || match.matched == 0) return match.matched == 0 && match.closed == 0;
    if (match.matched != 1 || match.end > text.size() || match.closed > texts) return false;
    for (const std::string &capture : match.captures) {
        if (capture.size() + 1 > captureSize) return false;
    }
    const auto after = static_cast<unsigned char>(text.c_str()[match.end]);
    if (wholeWord != 0 && after != 0 && (gabyAsciiAttr[after] & KT_ATTR_SPACE) == 0) return false;
    if (wholeWord == 0 && !SameMatch(match, RunFuzzMatch(text.substr(0, match.end), pattern, 0, texts, captureSize))) {
        return false;
    }
    if (pattern.find_first_of("<>") == std::string::npos && texts > 0) {
        const FuzzMatch bare = RunFuzzMatch(text, pattern, wholeWord, 0, captureSize);
        if (bare.matched != match.matched || bare.end != match.end) return false;
    }
    return true;
}

// The fields of a template one after the other, as a split does.
inline bool CheckFuzzTemplate(const std::string &input, const std::string &tmpl, int fieldStop, size_t outputSize,
                              FuzzCaptureTexts &captures, uint32_t closed) {
    auto output = std::make_unique<char[]>(outputSize);
    size_t in = 0;
    size_t at = 0;
    for (size_t field = 0; field <= tmpl.size() + 1; ++field) {
        int more = 0;
        const size_t inBefore = in;
        const size_t atBefore = at;
        const StatusCode status = kt::vrc::ReformatString(input.c_str(), &in, output.get(), outputSize, tmpl.c_str(),
                                                          &at, fieldStop, captures.array(), closed, &more);
        if (status != KT_OK && status != KT_ERR_NO_MEMORY) return false;
        if (outputSize > 0 && strnlen(output.get(), outputSize) >= outputSize) return false;
        if (status != KT_OK) return more == 0 && in == inBefore && at == atBefore;
        if (in > input.size() || at > tmpl.size() || in < inBefore || at < atBefore) return false;
        if (more == 0) return true;
        if (fieldStop == 0 || at == atBefore) return false;
    }
    return false;  // more fields than the template can hold
}

inline bool CheckFuzzRange(const std::string &text) {
    int32_t first = 7, second = 7, word = 7;
    char firstSuffix = 'x', secondSuffix = 'x';
    const int range = kt::vrc::IsRangeForm("-/", text.c_str(), &first, &firstSuffix, &second, &secondSuffix, &word);
    if (word != 0 || (range != 0 && range != 1)) return false;
    return range == 0 || (first != 0 && second != 0 && first < second);
}

}  // namespace premise_pattern_fuzz

inline bool DrivePremisePattern(const uint8_t *data, size_t size) {
    using namespace premise_pattern_fuzz;
    if (size < 2) return true;
    const uint8_t control = data[0];
    const size_t outputSize = data[1];
    std::string parts[3];
    size_t part = 0;
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == 0) {
            if (++part == 3) break;
            continue;
        }
        parts[part].push_back(static_cast<char>(data[i]));
    }
    const std::string &pattern = parts[0];
    const std::string &text = parts[1];
    const std::string &tmpl = parts[2];
    const int wholeWord = control & 1;
    const int fieldStop = (control >> 1) & 1;
    const uint32_t texts = (control >> 2) & 3;
    const size_t captureSize = kCaptureSizes[control >> 4];

    if (!CheckFuzzMatch(text, pattern, wholeWord, texts, captureSize)) return false;
    FuzzCaptureTexts captures(texts, captureSize);
    const FuzzMatch match = RunFuzzMatch(text, pattern, wholeWord, texts, captureSize, &captures);
    const std::string matched = match.matched != 0 ? text.substr(0, match.end) : text;
    if (!CheckFuzzTemplate(matched, tmpl, fieldStop, outputSize, captures, match.closed)) return false;
    return CheckFuzzRange(text);
}

}  // namespace kt::test
