// Building the element codes and filter codes of search prompt lines.
#include "countrydata/prompts/cdf_prompt_codes.h"

#include <cstdio>
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Expands comma-separated element specifiers into the codes of single items, filling in a missing
// level or item from the model, whose levels must therefore be loaded first. BuildElementCodes
// runs all codes together, while BuildFilterCodes keeps the commas between the groups. Both pass
// their pieces to AppendSpecifier and collect the result in a CodeText. On success the caller owns
// the text, which is null when nothing was produced; on failure the output stays null and the
// partial text is freed.
constexpr size_t kPromptSpecifierSize = 256;  // at most 255 characters

// A text that grows in the kernel's allocator; its owner takes it with
// Release or lets it go with the object.
class CodeText {
public:
    CodeText() = default;
    ~CodeText() { KTFreeFixed(text_); }
    // A copy would hold the same text_ pointer, and both destructors would free it.
    CodeText(const CodeText &) = delete;
    CodeText &operator=(const CodeText &) = delete;

    bool Append(const char *part, size_t length) {
        // The extra 1 is for the terminator, and doubling keeps reallocations rare. Appending
        // three characters at a time, the first call allocates 8 bytes, the second fits with 7 and
        // the third needs 10 and allocates 20.
        if (length_ + length + 1 > capacity_) {
            const size_t capacity = (length_ + length + 1) * 2;
            void *grown = _ReAllocFixed(text_, 0, capacity);
            // text_ still holds the old pointer here, so the destructor can free it.
            if (grown == nullptr) return false;
            text_ = static_cast<char *>(grown);
            capacity_ = capacity;
        }
        std::memcpy(text_ + length_, part, length);
        length_ += length;
        text_[length_] = '\0';
        return true;
    }
    bool empty() const { return length_ == 0; }
    char *Release() {
        char *text = text_;
        // Clearing the pointer keeps the destructor from freeing a text that now belongs to the
        // caller.
        text_ = nullptr;
        length_ = capacity_ = 0;
        return text;
    }

private:
    char *text_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

StatusCode NoMemory() { return _ErrorSignal(KT_ERR_NO_MEMORY, "Search prompt filter allocation failed", 1); }

// Level and item are printed one-based in decimal, whereas specifiers use one hexadecimal digit
// each: S1A is level 0, item 9 and comes out as S110.
bool AppendCode(CodeText *out, char letter, uint32_t level, uint32_t item) {
    char code[32];
    const int length = std::snprintf(code, sizeof code, "%c%u%u", letter, level + 1, item + 1);
    return length > 0 && out->Append(code, static_cast<size_t>(length));
}

bool AppendLevel(const CountryData *cd, CodeText *out, char letter, uint32_t object, uint32_t level) {
    const Level *found = FindLevel(cd, object, level);
    // A level that is not found or has no items adds nothing and still counts as success.
    const int32_t items = found != nullptr ? found->iItemCount : 0;
    for (int32_t item = 0; item < items; ++item) {
        if (!AppendCode(out, letter, level, static_cast<uint32_t>(item))) return false;
    }
    return true;
}

// Appends the codes of one specifier.
StatusCode AppendSpecifier(const CountryData *cd, const char *specifier, CodeText *out) {
    uint32_t object = kNone;
    uint32_t level = kNone;
    uint32_t item = kNone;
    ParseSpecifier(specifier, &object, &level, &item, nullptr, nullptr);
    if (object == kNone) return _ErrorSignal(KT_ERR_CDF_ELEMENT_RANGE, "Invalid object in search prompt", 1);
    const char letter = specifier[0];
    bool ok = true;
    // A bare letter stands for all items of all levels: with two levels of 3 and 2 items, S
    // becomes S11S12S13S21S22. The kLevelObjects test keeps objects without levels from indexing
    // past the count array; they add nothing.
    if (level == kNone) {
        const uint32_t levels = object < kLevelObjects ? cd->tModel.adwLevelCount[object] : 0;
        for (uint32_t n = 0; ok && n < levels; ++n) ok = AppendLevel(cd, out, letter, object, n);
    } else if (item == kNone) {
        ok = AppendLevel(cd, out, letter, object, level);
    } else {
        // A complete specifier is taken as written, without checking that the model has such an
        // item.
        ok = AppendCode(out, letter, level, item);
    }
    return ok ? KT_OK : NoMemory();
}

}  // namespace

StatusCode BuildElementCodes(const CountryData *cd, const char *specifiers, char **codes) {
    *codes = nullptr;
    if (specifiers == nullptr || specifiers[0] == '\0') return KT_OK;
    CodeText out;
    for (const char *next = specifiers; next != nullptr;) {
        char specifier[kPromptSpecifierSize];
        // The pieces end when KTStrCpyDelim returns null. Each one must name a valid object, since
        // an empty piece is not skipped here as it is in BuildFilterCodes.
        next = KTStrCpyDelim(specifier, next, sizeof specifier, ',');
        const StatusCode status = AppendSpecifier(cd, specifier, &out);
        if (status != KT_OK) return status;
    }
    if (!out.empty()) *codes = out.Release();
    return KT_OK;
}

StatusCode BuildFilterCodes(const CountryData *cd, const char *filters, char **codes) {
    *codes = nullptr;
    if (filters == nullptr || filters[0] == '\0') return KT_OK;
    CodeText out;
    for (const char *next = filters; next != nullptr;) {
        char specifier[kPromptSpecifierSize];
        next = KTStrCpyDelim(specifier, next, sizeof specifier, ',');
        if (specifier[0] != '\0') {
            const StatusCode status = AppendSpecifier(cd, specifier, &out);
            if (status != KT_OK) return status;
        }
        // The comma follows even an empty piece, so groups keep their positions: if level 1 of P
        // has two items, "S11,,P1" becomes "S11,,P11P12".
        if (next != nullptr && !out.Append(",", 1)) return NoMemory();
    }
    if (!out.empty()) *codes = out.Release();
    return KT_OK;
}

}  // namespace kt::cdf
