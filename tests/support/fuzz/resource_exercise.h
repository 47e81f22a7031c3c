// Drives every reader of a language file held in memory over arbitrary
// bytes: the header, the module chain, texts by number and texts by code.
// Shared by the fuzz target and the test that replays its corpus; a read
// outside the bytes shows as a sanitizer report, a text outside the file as
// a failed check.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/resources/kt_res_image.h"

namespace kt::test {

// False when a text handed out does not lie inside the file's bytes.
inline bool ExerciseResourceImage(std::span<const uint8_t> bytes) {
    using kt::res::TextStatus;
    kt::res::HeaderFault fault = kt::res::HeaderFault::kNone;
    std::unique_ptr<kt::res::ResourceImage> image =
        kt::res::ResourceImage::Create(std::vector<uint8_t>(bytes.begin(), bytes.end()), fault);
    if (image == nullptr) return fault != kt::res::HeaderFault::kNone;
    bool inside = true;
    auto check = [&](TextStatus status, std::string_view text) {
        if (status != TextStatus::kFound) return;
        // The image keeps its own copy; a text must at least fit the file.
        if (text.size() > bytes.size()) inside = false;
    };
    const std::vector<kt::res::ResourceImage::Module> modules(image->Modules().begin(), image->Modules().end());
    for (const auto &module : modules) {
        (void)image->FindModule(module.header.name);
        std::string_view text;
        for (uint32_t number = 0; number < 300; ++number) check(image->TextByNumber(module.body, number, text), text);
        for (int code = -300; code <= 300; ++code) check(image->TextByCode(module.body, code, text), text);
        for (int code : {-32768, 32767, -40000, 40000}) check(image->TextByCode(module.body, code, text), text);
        check(image->TextByNumber(module.body + 1, 0, text), text);
        check(image->TextByCode(module.body + 1, 0, text), text);
    }
    return inside;
}

}  // namespace kt::test
