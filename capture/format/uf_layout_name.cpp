// VODIZED NameLayout (46): the layout chosen by name, by a pattern of
// names, or by one of the default layout names or standard captions, in
// the languages of the framework (texts in cp1252).
#include <array>
#include <cstring>
#include <string_view>

#include "capture/format/uf_layout.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

constexpr std::array<const char *, 6> kLayoutNameDefaults = {
    "< Default >", "< Standaard >", "< Predeterminado >", "< Par d\xE9" "faut >", "< Standard >", "KTDefault"};
constexpr std::array<const char *, 5> kLayoutNameCaptions = {
    "( Tessary standard layout )", "( Tessary-standaard-lay-out )", "(Dise\xF1o est\xE1ndar de Tessary)",
    "( format d'adresse Tessary standard )", "( Tessary-Standard-Layout )"};
constexpr uint64_t kLayoutNameNoCaptionFallback = 0x20;  // dwStartupFlags bit 5
constexpr int32_t kLayoutNameNone = -1;

bool LayoutNameIsDefault(const char *name) {
    if (name[0] == '\0') return true;
    for (const char *candidate : kLayoutNameDefaults)
        if (KTStrICmpAnsi(name, candidate) == 0) return true;
    return false;
}

bool LayoutNameIsCaption(const char *name) {
    for (const char *candidate : kLayoutNameCaptions)
        if (std::strcmp(name, candidate) == 0) return true;
    return false;
}

// The first layout whose name matches the pattern, or kLayoutNameNone.
int32_t LayoutNameFirstMatching(const UFInstance *session, const char *pattern) {
    for (uint32_t i = 0; i < session->dwLayoutCount; ++i)
        if (KTMatchPattern(pattern, session->ptLayouts[i].sName) != 0) return static_cast<int32_t>(i);
    return kLayoutNameNone;
}

// A default name: the first layout named "<...", else one named "(...".
// A default name other than the empty one reports that no "<..." layout
// exists, and falls back to "(..." only while start-up bit 5 is clear.
int32_t LayoutNameDefault(const UFInstance *session, const char *name) {
    const int32_t found = LayoutNameFirstMatching(session, "<*");
    if (found != kLayoutNameNone) return found;
    const bool empty = name[0] == '\0';
    if (!empty) _ErrorSignal(KT_ERR_UF_LAYOUT_NAME, "", 1);
    if (empty || (session->dwStartupFlags & kLayoutNameNoCaptionFallback) == 0)
        return LayoutNameFirstMatching(session, "(*");
    return kLayoutNameNone;
}

// Any other name: an exact name first when asked, else the first layout
// whose name, as a pattern, matches it.
int32_t LayoutNameOther(const UFInstance *session, const char *name, uint64_t flags) {
    if ((flags & KT_UF_NAME_LAYOUT_EXACT) != 0) {
        for (uint32_t i = 0; i < session->dwLayoutCount; ++i)
            if (std::strcmp(session->ptLayouts[i].sName, name) == 0) return static_cast<int32_t>(i);
    }
    for (uint32_t i = 0; i < session->dwLayoutCount; ++i)
        if (KTMatchPattern(session->ptLayouts[i].sName, name) != 0) return static_cast<int32_t>(i);
    return kLayoutNameNone;
}

}  // namespace

StatusCode SetLayoutName(UFInstance *session, UFNameLayoutRequest *request) {
    StatusCode status = KT_OK;
    if (session->dwLayoutCount <= 1 && (status = InitialiseLayouts(session, session->sCountryCode)) != KT_OK) {
        request->tHeader.iStatus = status;
        return status;
    }
    const char *name = request->psName != nullptr ? request->psName : "";
    int32_t found = kLayoutNameNone;
    const char *detail = "";
    if (LayoutNameIsDefault(name)) {
        found = LayoutNameDefault(session, name);
    } else if (LayoutNameIsCaption(name)) {
        found = LayoutNameFirstMatching(session, "(*");
    } else {
        found = LayoutNameOther(session, name, request->qwFlags);
        detail = name;
    }
    if (found == kLayoutNameNone) {
        status = _ErrorSignal(KT_ERR_UF_LAYOUT_NAME, detail, 1);
    } else {
        session->dwCurrentLayout = static_cast<uint32_t>(found);
        status = TellEngineLayout(session);
    }
    request->tHeader.iStatus = status;
    return status;
}

}  // namespace kt::capture
