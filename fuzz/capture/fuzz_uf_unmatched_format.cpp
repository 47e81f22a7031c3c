// Runs the unmatched-text format over arbitrary formats, previous texts and
// unmatched texts. Input: three texts separated by NUL bytes (format,
// previous, unmatched; missing ones are empty). The result never exceeds
// 159 characters, the format's plain characters pass through, and with an
// empty format or unmatched text the previous text stands (cut to 159).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/format/uf_format.h"
#include "fuzz/fuzz_checks.h"

namespace fuzz_uf_unmatched_format {

constexpr size_t kUnmatchedFormatMax = 159;

std::string_view UnmatchedFormatNext(std::string_view &rest) {
    const size_t end = rest.find('\0');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view format = UnmatchedFormatNext(rest);
    const std::string_view previous = UnmatchedFormatNext(rest);
    const std::string_view unmatched = UnmatchedFormatNext(rest);
    const std::string out = kt::capture::ApplyUnmatchedFormat(format, previous, unmatched);
    kt::fuzz::Check(out.size() <= kUnmatchedFormatMax);
    if (format.empty() || unmatched.empty()) {
        kt::fuzz::Check(out == previous.substr(0, kUnmatchedFormatMax));
    } else if (format.find('#') == std::string_view::npos) {
        kt::fuzz::Check(out == format.substr(0, kUnmatchedFormatMax));
    }
    return 0;
}

}  // namespace fuzz_uf_unmatched_format
