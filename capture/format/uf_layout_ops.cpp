// VODIZED Layouts (40), Layout (41), SetLayout (42), LayoutName (43),
// Examples (44) and Example (45), and the word to a verification engine of
// the layout chosen.
#include <cstring>

#include "capture/format/uf_layout.h"
#include "capture/records/uf_engine.h"
#include "capture/uf_session_layouts.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

constexpr uint32_t kLayoutOpsCommentVersion = 8;  // LayoutName gives the comment from this block version
constexpr uint32_t kLayoutOpsInvalidTypeLow = 2;  // line types whose ancillary data a layout may invalidate
constexpr uint32_t kLayoutOpsInvalidTypeHigh = 3;

// Lets a handler leave its status in the request and return it in one expression, so that the two
// cannot differ.
StatusCode LayoutOpsAnswer(UFRequest *header, StatusCode status) {
    header->iStatus = status;
    return status;
}

// Copies a text into a caller's buffer of size bytes (nothing for none).
void LayoutOpsCopy(char *buffer, uint32_t size, const char *text) {
    if (buffer != nullptr && size > 0) KTStrCpyMax(buffer, text, size);
}

// One line of the current layout as Layout describes it.
void LayoutOpsLine(const UFLayout &layout, uint32_t line, UFLayoutLineInfo *info) {
    // Set by the label call and needed twice below, for bInvalidate and for dwType, so that call
    // has to come first.
    uint32_t type = 0;
    KTFormat_GetLineLabel(layout.ptSpec, line, info->sLabel, sizeof info->sLabel, &type);
    KTFormat_GetLineLabelTag(layout.ptSpec, line, info->sLabelTag, sizeof info->sLabelTag);
    int fixed = 0;
    KTFormat_HasFixedElement(layout.ptSpec, line, &fixed);
    info->bFixedElement = fixed != 0 ? 1 : 0;
    // Both conditions must hold: with the layout's switch on, type 2 gives 1 and type 4 gives 0;
    // with it off, every type gives 0.
    info->bInvalidate = layout.bInvalidateAncillary != 0 &&
                        (type == kLayoutOpsInvalidTypeLow || type == kLayoutOpsInvalidTypeHigh) ? 1 : 0;
    info->dwWidth = KTFormat_GetLineWidth(layout.ptSpec, line);
    info->dwType = type;
}

}  // namespace

// Reads the specification through the session's current layout, so callers set dwCurrentLayout
// before they call this.
StatusCode TellEngineLayout(UFInstance *session) {
    if (session->dwCurrentEngineID != KT_UF_ENGINE_VERIFY_BATCH && session->dwCurrentEngineID != KT_UF_ENGINE_VERIFY)
        return KT_OK;
    UFEngineLayoutRequest tell{};
    InitEngineRequest(&tell.tHeader, KT_UFE_LAYOUT_SIZE, KT_UFE_SET_LAYOUT);
    tell.ptLayout = CurrentLayoutSpec(session);
    return SendEngineRequest(session, &tell.tHeader);
}

StatusCode CountLayouts(UFInstance *session, UFLayoutsRequest *request) {
    if (session->sCountryCode[0] == '\0')
        return LayoutOpsAnswer(&request->tHeader, _ErrorSignal(KT_ERR_UF_FUNCTION_FORWARDED, "GetLayoutCount", 1));
    // A current index outside the array means the layouts have to be read, as in a session where
    // both values are still 0. InitialiseLayouts sets the index back to 0 and makes the count at
    // least 1, which restores the rule that the index lies below the count.
    if (session->dwCurrentLayout >= session->dwLayoutCount) {
        const StatusCode status = InitialiseLayouts(session, session->sCountryCode);
        if (status != KT_OK)
            return LayoutOpsAnswer(&request->tHeader,
                                   _ErrorSignal(status, "Re-initialise layouts to retrieve layout count", 1));
    }
    // Entry 0, the data set's own, is included, so this is not the number of sections in the
    // configuration.
    request->dwCount = session->dwLayoutCount;
    return LayoutOpsAnswer(&request->tHeader, KT_OK);
}

StatusCode UFLGetLayout(UFInstance *session, UFLayoutRequest *request) {
    // An entry without a specification (the data set's own before a data
    // set is chosen) is no layout to describe.
    if (CurrentLayoutSpec(session) == nullptr)
        return LayoutOpsAnswer(&request->tHeader, _ErrorSignal(KT_ERR_UF_FUNCTION_FORWARDED, "Layout info", 1));
    const UFLayout &layout = session->ptLayouts[session->dwCurrentLayout];
    LayoutOpsCopy(request->psName, request->dwNameSize, layout.sName);
    // The cast keeps a character above 0x7F from being sign-extended where char is signed: 0xE9
    // becomes 233, not a huge number.
    request->dwSeparator = static_cast<unsigned char>(KTFormat_GetDefaultSeparator(layout.ptSpec));
    request->dwTerminator = static_cast<unsigned char>(KTFormat_GetDefaultTerminator(layout.ptSpec));
    const uint32_t lines = KTFormat_GetLineCount(layout.ptSpec);
    request->dwLineCount = lines;
    // A reference to the session's own slot, so the assignments below change the session. The
    // session owns the array: ptLines from an earlier call is no longer valid once this handler
    // runs again.
    UFLayoutLineInfo *&held = LayoutLineInfo(session);
    KTFreeFixed(held);
    // Cleared at once, because a failed allocation or a layout without lines would otherwise leave
    // a freed pointer for the next call to free again.
    held = nullptr;
    request->ptLines = nullptr;
    if (lines > 0) {
        held = static_cast<UFLayoutLineInfo *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UFLayoutLineInfo) * lines));
        if (held == nullptr)
            return LayoutOpsAnswer(&request->tHeader, _ErrorSignal(KT_ERR_NO_MEMORY, "Layout info", 1));
        for (uint32_t line = 0; line < lines; ++line) LayoutOpsLine(layout, line, &held[line]);
    }
    request->bEditable = layout.bEditable;
    request->bAllowPartialAddress = layout.bAllowPartialAddress;
    request->cPaddingCharacter = layout.cPaddingCharacter;
    // Handed out only when each line is filled in; stays null for a layout without lines.
    request->ptLines = held;
    return LayoutOpsAnswer(&request->tHeader, KT_OK);
}

// Accepts any index below the count, entry 0 included: with three layouts, 0 to 2 are valid. A bad
// index leaves the current layout as it was.
StatusCode UFLSetLayout(UFInstance *session, UFSetLayoutRequest *request) {
    if (request->dwIndex >= session->dwLayoutCount)
        return LayoutOpsAnswer(&request->tHeader, _ErrorSignal(KT_ERR_UF_BAD_LAYOUT, "Set layout", 1));
    // Must be worked out before the assignment. Choosing the layout that is already current
    // answers KT_OK and sends the engine nothing. If the engine refuses a new one, its status is
    // answered but the new index stays.
    const bool changed = session->dwCurrentLayout != request->dwIndex;
    session->dwCurrentLayout = request->dwIndex;
    return LayoutOpsAnswer(&request->tHeader, changed ? TellEngineLayout(session) : KT_OK);
}

// Reads any entry by its index without making it current.
StatusCode LayoutName(UFInstance *session, UFLayoutNameRequest *request) {
    if (request->dwIndex >= session->dwLayoutCount)
        return LayoutOpsAnswer(&request->tHeader, _ErrorSignal(KT_ERR_UF_BAD_LAYOUT, "Get layout name", 1));
    const UFLayout &layout = session->ptLayouts[request->dwIndex];
    LayoutOpsCopy(request->psName, request->dwNameSize, layout.sName);
    // The comment fields are touched only from this version on; a caller with an older block gets
    // the name alone.
    if (request->tHeader.dwVersion >= kLayoutOpsCommentVersion)
        LayoutOpsCopy(request->psComment, request->dwCommentSize, layout.sComment);
    return LayoutOpsAnswer(&request->tHeader, KT_OK);
}

StatusCode CountExamples(UFInstance *session, UFExamplesRequest *request) {
    // Without country data the answer is a count of 0 and not an error.
    request->dwCount = session->hCDF != nullptr ? KTCDF_GetExampleCount(session->hCDF) : 0;
    return LayoutOpsAnswer(&request->tHeader, KT_OK);
}

StatusCode GetExampleAddress(UFInstance *session, UFExampleRequest *request) {
    // Both are reset before any check, so they stay reset even when the example cannot be given.
    session->dwAddressIndex = -1;
    session->bEngineFormats = 0;
    if (session->hCDF == nullptr)
        return LayoutOpsAnswer(&request->tHeader, _ErrorSignal(KT_ERR_CDF_NO_EXAMPLE, "Address example not defined", 0));
    // The description is written before the example is fetched, so the caller may hold a
    // description although the call fails afterwards.
    StatusCode status = KTCDF_GetExampleDescription(session->hCDF, request->dwIndex, request->psDescription,
                                                    request->dwDescriptionSize);
    if (status != KT_OK) return LayoutOpsAnswer(&request->tHeader, status);
    LLD *example = nullptr;
    if ((status = KTCDF_GetExample(session->hCDF, request->dwIndex, &example)) != KT_OK)
        return LayoutOpsAnswer(&request->tHeader, status);
    AddressRecord &record = ExampleAddress(session);
    // The session's one record is used again for each example, so fields from the last call are
    // cleared first. An address pointer kept from an earlier call shows the new example from here
    // on.
    record = AddressRecord{};
    record.psText = "";
    record.ptData = example;  // the country data's
    request->ptAddress = &record;
    return LayoutOpsAnswer(&request->tHeader, KT_OK);
}

}  // namespace kt::capture
