// The texts that describe each input line of the generic specification to
// users (function code 15), and TOKDestroyInputSpec, which frees them.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_string.h"
#include "kt_status_kernel.h"
#include "tokeniser/tok_internal.h"

namespace {

constexpr size_t kLineTextNameSize = 64;  // an object name: at most 63 characters

// The objects a line text names, in the order they are named, with the
// number of each object's name in the module "TOKText".
struct LineTextObjectName {
    uint32_t object;
    uint32_t textNumber;
};
constexpr LineTextObjectName kLineTextObjectNames[] = {
    {KT_OBJ_PREMISE, 2}, {KT_OBJ_ORGANISATION, 1}, {KT_OBJ_STREET, 3}, {KT_OBJ_POSTCODE, 6},
    {KT_OBJ_POBOX, 4},   {KT_OBJ_PLACE, 5},        {KT_OBJ_COUNTRY, 7}, {KT_OBJ_PERSON, 0},
};

// The user text of a line into text (KT_TOK_LINE_TEXT_SIZE bytes): the
// text after the first '#', or the names of the objects of its mask joined
// with " or ". False when the line has neither (no text).
bool LineTextCompose(const InputSpecLine &line, ResModuleHandle names, char *text) {
    const char *hash = std::strchr(line.sText, '#');
    if (hash != nullptr) {
        KTStrCpyMax(text, hash + 1, KT_TOK_LINE_TEXT_SIZE);
        return true;
    }
    if (line.qwObjectMask == 0) return false;
    text[0] = '\0';
    for (const LineTextObjectName &entry : kLineTextObjectNames) {
        if ((line.qwObjectMask & (uint64_t{1} << entry.object)) == 0) continue;
        char name[kLineTextNameSize] = "";
        _ResStringX(names, entry.textNumber, name, sizeof name);
        if (name[0] == '\0') continue;
        if (text[0] != '\0') KTStrCatMax(text, " or ", KT_TOK_LINE_TEXT_SIZE);
        KTStrCatMax(text, name, KT_TOK_LINE_TEXT_SIZE);
    }
    return true;
}

}  // namespace

// Fills the request with one text per line of the instance's generic
// specification, each a copy the caller frees with TOKDestroyInputSpec.
// 0, or -1001 "Retrieve Input Spec" with nothing allocated left behind
// (count 0, array NULL).
StatusCode TOKInputLineTexts(TokeniserInstance *ptInstance, TokInputTextsRequest *ptRequest) {
    ptRequest->dwLineCount = 0;
    ptRequest->ppsTexts = nullptr;
    const InputLineSpec &spec = ptInstance->tGenericSpec;
    if (spec.dwLineCount == 0 || spec.ptLines == nullptr) return KT_OK;
    auto **texts = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *) * spec.dwLineCount));
    if (texts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Retrieve Input Spec", 1);
    TokInputTextsRequest made = *ptRequest;
    made.dwLineCount = spec.dwLineCount;
    made.ppsTexts = texts;
    const ResModuleHandle names = _ResModule("TOKText", KT_RES_KIND_NUMBER);
    for (uint32_t i = 0; i < spec.dwLineCount; ++i) {
        char text[KT_TOK_LINE_TEXT_SIZE];
        if (!LineTextCompose(spec.ptLines[i], names, text)) continue;
        texts[i] = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
        if (texts[i] == nullptr) {
            TOKDestroyInputSpec(&made);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Retrieve Input Spec", 1);
        }
    }
    ptRequest->dwLineCount = made.dwLineCount;
    ptRequest->ppsTexts = made.ppsTexts;
    return KT_OK;
}

extern "C" KT_API void TOKDestroyInputSpec(TokInputTextsRequest *ptRequest) {
    if (ptRequest == nullptr || ptRequest->ppsTexts == nullptr) return;
    for (uint32_t i = 0; i < ptRequest->dwLineCount; ++i) KTFreeFixed(ptRequest->ppsTexts[i]);
    KTFreeFixed(ptRequest->ppsTexts);
}
