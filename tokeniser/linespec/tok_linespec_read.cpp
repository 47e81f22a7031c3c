// Reading an input line specification from a layout's ini section
// ("InputLineCount", "InputLine%d") into the generic InputLineSpec, and
// freeing a specification.
#include <cstdio>
#include <cstring>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "tokeniser/tok_internal.h"
#include "tokeniser/linespec/tok_linespec_items.h"

namespace {

// The number of InputLineCount into *count; false when the key is missing
// or empty (which means no lines). A value that is no number counts as 0.
bool LinespecReadCount(HINI ini, const char *section, int64_t *count) {
    char value[64];
    if (!KTIniGetStrEx(ini, section, "InputLineCount", "", value, sizeof value) || value[0] == '\0') return false;
    *count = KTStrVal(value, nullptr);
    return true;
}

// Reads line n (from 1) into the line: its text, and the bit of the object
// of every specifier item in its mask. Barcode specifiers and empty items
// set nothing; an item whose object letter is unknown gives -12006.
StatusCode LinespecReadLine(HINI ini, const char *section, uint32_t n, InputSpecLine *line) {
    char key[32];
    std::snprintf(key, sizeof key, "InputLine%u", n);
    KTIniGetStrEx(ini, section, key, "", line->sText, sizeof line->sText);
    kt::tokeniser::LineItemWalker items(line->sText);
    while (items.Next()) {
        const char *item = items.item();
        if (item[0] == '\0' || TOKIsExtBarcodeSpecifier(item, nullptr, 0)) continue;
        uint32_t object = KT_CDF_NONE;
        uint32_t level = KT_CDF_NONE;
        uint32_t itemNumber = KT_CDF_NONE;
        KTCDF_ParseSpecifier(item, &object, &level, &itemNumber);
        if (object == KT_CDF_NONE || object >= 64) {
            return _ErrorSignal(KT_ERR_TOK_INPUT_LINES, "TOK: Unable to parse input lines", 1);
        }
        line->qwObjectMask |= uint64_t{1} << object;
    }
    return KT_OK;
}

}  // namespace

// Fills the record from the section (ini mode 1, no key prefix; both stay
// so). 0 with no lines when InputLineCount is missing, empty or 0; -12005
// with no lines for a count above 100 (a negative count is one too);
// -1001; -12006 for an item of an unknown object. Every failure leaves the
// record zeroed, with nothing allocated.
StatusCode TOKCreateInputLineSpec(InputLineSpec *ptSpec, HINI hIni, const char *psSection) {
    std::memset(ptSpec, 0, sizeof *ptSpec);
    KTIniModeEx(hIni, KT_INI_NO_DEFAULT);
    KTIniKeyPrefixEx(hIni, nullptr);
    int64_t count = 0;
    if (!LinespecReadCount(hIni, psSection, &count) || count == 0) return KT_OK;
    if (count < 0 || count > KT_TOK_MAX_INPUT_LINES) {
        return _ErrorSignal(KT_ERR_TOK_INPUT_SPEC, "TOK: Unable to create input spec", 1);
    }
    auto *lines = static_cast<InputSpecLine *>(
        _AllocFixed(KT_ALLOC_ZERO, sizeof(InputSpecLine) * static_cast<uint64_t>(count)));
    if (lines == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to allocate input spec lines", 1);
    ptSpec->ptLines = lines;
    ptSpec->dwLineCount = static_cast<uint32_t>(count);
    for (uint32_t n = 1; n <= ptSpec->dwLineCount; ++n) {
        const StatusCode status = LinespecReadLine(hIni, psSection, n, &lines[n - 1]);
        if (status != KT_OK) {
            DestroySpec(ptSpec);
            return status;
        }
    }
    return KT_OK;
}

void DestroySpec(InputLineSpec *ptSpec) {
    if (ptSpec == nullptr) return;
    if (ptSpec->ptLines != nullptr) {
        for (uint32_t i = 0; i < ptSpec->dwLineCount; ++i) KTFreeFixed(ptSpec->ptLines[i].ptElements);
        KTFreeFixed(ptSpec->ptLines);
    }
    std::memset(ptSpec, 0, sizeof *ptSpec);
}
