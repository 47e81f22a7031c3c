// The reader's texts: the error-text provider of its status codes (module
// "KTWDP_ErrMsg" of the language file) and the one function through which
// every damaged-file status passes.
#include <string>

#include "kernel/log/kt_data_corrupt.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

HookNode g_errorTextNode;

}  // namespace

const char *ReaderErrorText(int code) {
    if (code < KT_ERR_WD2_VERSION || code > KT_ERR_WD2_BAD_FUNCTION) return nullptr;
    return _ResLookup(_ResModule("KTWDP_ErrMsg", KT_RES_KIND_CODE), code);
}

void LinkReaderTexts() {
    KTLibraryHook(&gptErrMsgChain, &g_errorTextNode, reinterpret_cast<KTHookFn>(&ReaderErrorText));
}

StatusCode Corrupt(StatusCode code, const char *what) {
    const kt::String detail = kt::String("WD2: ") + what;
    return kt::DataCorruptSignal(code, detail.c_str(), 1);
}

}  // namespace kt::overlay
