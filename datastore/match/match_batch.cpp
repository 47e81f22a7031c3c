// Input terms of the term scans: in-place normalisation of a typed term and
// the batch scan input, a byte string that carries every term with the
// elements it may match, built in the store instance's buffer.
#include <algorithm>
#include <cstring>

#include "datastore/match/match_level.h"
#include "datastore/store_instance.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace {

using kt::store::AddElementToArray;
using kt::store::CopyAdjustingNonAlpha;

constexpr uint64_t kBufferStep = 256;
// Element header bytes must stay control bytes: at most 31 elements per
// term are written, and a field from 30 up is written as "any" (31).
constexpr uint32_t kMaxHeaderElements = 31;
constexpr uint8_t kAnyField = 31;

uint8_t HeaderField(uint32_t value) { return value >= kAnyField - 1 ? kAnyField : static_cast<uint8_t>(value + 1); }

uint32_t HeaderElements(const LL2InputTerm &term) {
    return term.ptElements != nullptr ? std::min(term.dwElementCount, kMaxHeaderElements) : 0;
}

// Bytes of the batch scan input with its terminator.
uint64_t BatchLength(const LL2InputTerm *terms, uint32_t count) {
    uint64_t length = 1;
    for (uint32_t t = 0; t < count; ++t) {
        if (t > 0) ++length;
        const uint32_t elements = HeaderElements(terms[t]);
        if (elements > 0) length += 1 + 3ull * elements;
        if (terms[t].psText != nullptr) length += std::strlen(terms[t].psText);
    }
    return length;
}

// Writes the terms; a control byte left in a term's text (a range
// placeholder or sub-item separator) is written as a space so that it
// cannot be read as an element header.
void WriteBatch(uint8_t *out, const LL2InputTerm *terms, uint32_t count) {
    for (uint32_t t = 0; t < count; ++t) {
        if (t > 0) *out++ = ' ';
        const LL2InputTerm &term = terms[t];
        const uint32_t elements = HeaderElements(term);
        if (elements > 0) {
            *out++ = static_cast<uint8_t>(elements);
            for (uint32_t e = 0; e < elements; ++e) {
                *out++ = HeaderField(term.ptElements[e].wObjectCode);
                *out++ = HeaderField(term.ptElements[e].wLevel);
                *out++ = HeaderField(term.ptElements[e].wTag);
            }
        }
        for (const char *p = term.psText; p != nullptr && *p != '\0'; ++p) {
            const auto byte = static_cast<uint8_t>(*p);
            *out++ = byte < 32 || byte == 127 ? ' ' : byte;
        }
    }
    *out = 0;
}

}  // namespace

void KTLL2_PreprocessInputTerms(char *psText, uint32_t dwKind) {
    if (psText == nullptr) return;
    const uint32_t options = dwKind == 2 || dwKind == 3
                                 ? (kt::store::kCopyKeepWildcards | kt::store::kCopyUnmappedToSpace)
                                 : 0;
    const char *cursor = psText;
    CopyAdjustingNonAlpha(psText, &cursor, options);
}

// pvInstance: the caller's store instance, whose batch input buffer receives
// the string (none: -2404, nothing done). The terms are normalised and the
// elements collected first; the buffer changes only when the whole string
// fits.
StatusCode KTLL2_CreateBatchScanInput(void *pvInstance, LL2InputTerm *ptTerms, uint32_t dwTermCount,
                                      OLT *ptElements, uint32_t dwCapacity, uint32_t *pdwCount) {
    auto *instance = static_cast<kt::store::StoreInstance *>(pvInstance);
    if (instance == nullptr) return KT_ERR_LL2_NO_OBJECT;
    uint32_t count = 0;
    if (ptElements != nullptr) {
        const OLT none{KT_OBJ_NULL, 0xffff, 0xffff};
        AddElementToArray(&none, ptElements, dwCapacity, &count);
    }
    const uint32_t termCount = ptTerms != nullptr ? dwTermCount : 0;
    for (uint32_t t = 0; t < termCount; ++t) {
        LL2InputTerm &term = ptTerms[t];
        for (uint32_t e = 0; ptElements != nullptr && term.ptElements != nullptr && e < term.dwElementCount; ++e) {
            AddElementToArray(&term.ptElements[e], ptElements, dwCapacity, &count);
        }
        if (term.psText != nullptr) {
            const char *cursor = term.psText;
            CopyAdjustingNonAlpha(term.psText, &cursor, kt::store::kCopyUnmappedToSpace);
        }
    }
    if (pdwCount != nullptr) *pdwCount = count;

    const uint64_t length = BatchLength(ptTerms, termCount);
    if (length > instance->qwBatchInputCapacity) {
        const uint64_t capacity = (length + kBufferStep - 1) / kBufferStep * kBufferStep;
        void *grown = _ReAllocFixed(instance->pbyBatchInput, 0, capacity);
        if (grown == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "LLD: Unable to enlarge residual string buffer", 1);
        }
        instance->pbyBatchInput = static_cast<uint8_t *>(grown);
        instance->qwBatchInputCapacity = capacity;
    }
    WriteBatch(instance->pbyBatchInput, ptTerms, termCount);
    return KT_OK;
}
