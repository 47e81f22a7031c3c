// Reading the session's layouts from the sections of the layout
// configuration, and the customer information text.
#include <cstring>
#include <string>
#include <vector>

#include "capture/format/uf_layout.h"
#include "capture/uf_session_hooks.h"
#include "capture/uf_session_layouts.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

constexpr const char *kLayoutListPreview = "KTFormatPreview";  // a section that is no layout
constexpr const char *kLayoutListDefault = "KTDefault";
constexpr uint32_t kLayoutListDefaultText = 3;  // "UFText": the name of the KTDefault layout
constexpr uint32_t kLayoutListIniMode = KT_INI_NO_DEFAULT | KT_INI_PLAIN_KEY;
constexpr size_t kLayoutListCustomerSize = 1024;

// The section names of the environment in order. They are read whole
// before any specification is made, since reading a specification may use
// the environment's enumeration cursor.
kt::Vector<kt::String> LayoutListSections(HINI ini) {
    kt::Vector<kt::String> names;
    char name[KT_INI_SECTION_SIZE];
    for (int more = KTIniGetSectionEx(ini, 1, name, sizeof name); more != 0;
         more = KTIniGetSectionEx(ini, 0, name, sizeof name)) {
        if (KTStrICmpAnsi(name, kLayoutListPreview) != 0) names.emplace_back(name);
    }
    return names;
}

// The switches, comment and customer text of one entry, read from its
// section with the key prefix set.
StatusCode LayoutListSettings(UFInstance *session, HINI ini, uint32_t index) {
    UFLayout &layout = session->ptLayouts[index];
    const char *section = layout.sName;
    layout.bEditable = KTIniGetLongEx(ini, section, "ReadOnlyAddress", 0) == 0 ? 1 : 0;
    layout.bAllowPartialAddress = KTIniGetLongEx(ini, section, "AllowPartialAddress", 1) != 0 ? 1 : 0;
    layout.bInvalidateAncillary = KTIniGetLongEx(ini, section, "InvalidateAncillary", 0) != 0 ? 1 : 0;
    layout.cPaddingCharacter = static_cast<char>(KTIniGetLongEx(ini, section, "PaddingCharacter", 0));
    KTFormat_GetComment(layout.ptSpec, layout.sComment, sizeof layout.sComment);
    char customer[kLayoutListCustomerSize] = "";
    KTIniGetStrEx(ini, section, "CustomerInformation", "", customer, sizeof customer);
    if (customer[0] != '\0') {
        const StatusCode status = SetCustomerInfo(session, customer);
        if (status != KT_OK) return status;
    }
    if (KTStrICmpAnsi(layout.sName, kLayoutListDefault) == 0) {
        _ResStringX(UFTextModule(), kLayoutListDefaultText, layout.sName, sizeof layout.sName);
        session->dwCurrentLayout = index;
    }
    return KT_OK;
}

}  // namespace

StatusCode InitialiseLayouts(UFInstance *session, const char *keyPrefix) {
    DeleteLayoutArray(session, 1);
    HINI ini = session->hLayoutIni != nullptr ? session->hLayoutIni : &session->tServerIniCache.tEnv;
    StatusCode status = CheckLayoutAllocated(session);
    if (status != KT_OK) return status;
    session->dwCurrentLayout = 0;
    KTIniModeEx(ini, kLayoutListIniMode);
    // Entry 0 is the data set's own; without one (no data set chosen yet)
    // the sections still begin at 1.
    if (session->dwLayoutCount == 0) session->dwLayoutCount = 1;

    const uint32_t first = session->dwLayoutCount;
    for (const kt::String &section : LayoutListSections(ini)) {
        if ((status = CheckLayoutAllocated(session)) != KT_OK) return status;
        UFLayout &layout = session->ptLayouts[session->dwLayoutCount];
        KTStrCpyMax(layout.sName, section.c_str(), sizeof layout.sName);
        FormatSpec *spec = nullptr;
        KTFormat_CreateSpecEx(&spec, session->hCDF, ini, layout.sName, keyPrefix);
        if (spec == nullptr) {
            std::memset(&layout, 0, sizeof layout);
            continue;
        }
        layout.ptSpec = spec;
        ++session->dwLayoutCount;
    }
    KTIniKeyPrefixEx(ini, keyPrefix);
    for (uint32_t i = first; i < session->dwLayoutCount && status == KT_OK; ++i)
        status = LayoutListSettings(session, ini, i);
    KTIniKeyPrefixEx(ini, nullptr);
    return status;
}

StatusCode SetCustomerInfo(UFInstance *session, const char *text) {
    const char *value = text != nullptr ? text : "";
    const size_t length = std::strlen(value);
    auto *copy = static_cast<char *>(_ReAllocFixed(session->psCustomerInfo, 0, length + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating customer number", 1);
    std::memcpy(copy, value, length + 1);
    session->psCustomerInfo = copy;
    return KT_OK;
}

StatusCode UFSetCustomer(UFInstance *session, UFCustomerRequest *request) {
    request->tHeader.iStatus = SetCustomerInfo(session, request->psCustomerInfo);
    return request->tHeader.iStatus;
}

}  // namespace kt::capture
