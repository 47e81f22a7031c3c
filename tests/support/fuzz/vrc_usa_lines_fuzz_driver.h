// The driver of the USA lines fuzz target: an address text tokenised by
// the USA tokeniser instance (with or without its input lines) and the
// USA block of the search body built from its tokens, which must hold
// seven terminated texts of at most 1024 characters and the u16 after
// them, and nothing more. The test run replays the seed corpus through it.
//
// Input: byte 0 bit 0 the instance with the input lines, bit 1
// compatibility formatting; the rest is the text (up to a NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kt_engine_countries.h"
#include "support/fuzz/tok_preprocess_fuzz_driver.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/country/vrc_country_usa_lines.h"
#include "verify/client/vrc_instance.h"

namespace kt::test {

namespace vrc_usa_lines_fuzz {

constexpr uint32_t kUsaRow = 4;  // USA in the pre-processing host's table

// Seven terminated texts of at most 1024 characters, then the u16, to the
// end of the block.
inline bool UsaBlockHolds(const uint8_t *data, size_t size) {
    size_t at = 0;
    for (size_t n = 0; n < kt::vrc::kSearchUsaLines; ++n) {
        const void *end = std::memchr(data + at, '\0', size - at);
        if (end == nullptr) return false;
        const size_t length = static_cast<const uint8_t *>(end) - (data + at);
        if (length > kt::vrc::kUsaLineMax) return false;
        at += length + 1;
    }
    return size - at == 2;
}

}  // namespace vrc_usa_lines_fuzz

// Runs the input; false when a check failed.
inline bool DriveVrcUsaLines(const TokPreprocessFuzzHost &host, const uint8_t *data, size_t size) {
    using namespace vrc_usa_lines_fuzz;
    using tok_preprocess_fuzz::PrepRun;
    if (size < 1 || !host.ok()) return true;
    void *tokeniser = host.Instance(kUsaRow, (data[0] & 1u) != 0);
    const char *begin = reinterpret_cast<const char *>(data + 1);
    const std::string text(begin, strnlen(begin, size - 1));

    TokTokeniseRequest tokenise{};
    tokenise.psAddress = text.c_str();
    if (PrepRun(&tokenise.tHeader, tokeniser, KT_TOK_TOKENISE) != KT_OK) return true;

    auto instance = std::make_unique<VRCInstance>();
    instance->ptTokeniser = static_cast<TokeniserInstance *>(tokeniser);
    instance->dwEngineCountry = KT_ENGINE_COUNTRY_USA;
    instance->tSettings.bCertification = 1;
    instance->tSettings.bCompatibilityFormatting = (data[0] >> 1) & 1u;
    std::strcpy(instance->tSettings.sStandardizedOutputFile, "out");
    VrcSearchState &search = instance->tSearch;
    TokTokenArraysRequest arrays{};
    if (PrepRun(&arrays.tHeader, tokeniser, KT_TOK_TOKEN_ARRAYS) != KT_OK) return false;
    search.dwTokenCount = arrays.dwTokenCount;
    search.ptTokens = arrays.ptTokens;
    search.ptRuns = arrays.ptRuns;
    TokUsaLineInfoRequest info{};
    if (PrepRun(&info.tHeader, tokeniser, KT_TOK_USA_LINE_INFO) != KT_OK) return false;
    std::memcpy(search.adwUsaInputSpec, info.adwInfo, sizeof info.adwInfo);

    kt::vrc::SendBuffer buffer;
    if (kt::vrc::AddUSPSBuffer(instance.get(), buffer) != KT_OK) return false;
    return UsaBlockHolds(buffer.Data(), buffer.Position());
}

}  // namespace kt::test
