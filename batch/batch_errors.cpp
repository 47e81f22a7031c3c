// The batch component's status handling: the filter through which every
// failing engine function passes its status (tokeniser and framework codes
// become batch codes), the providers of the batch status texts (module
// "VireonErrors") and levels, and the progress callback the sessions get.
#include "batch/batch_instance.h"
#include "batch/batch_startup.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_capture.h"
#include "kt_status_tokeniser.h"

namespace kt::batch {
namespace {

HookNode g_batchErrorTextNode;
HookNode g_batchErrorLevelNode;

// The codes the text provider answers: -8703 to -8701, -8625, -8621,
// -8620, -8618 to -8608, -8606, -8605 and -8603 to -8601.
bool BatchHasText(int code) {
    if (code >= -8703 && code <= -8701) return true;
    if (code >= -8618 && code <= -8608) return true;
    if (code >= -8603 && code <= -8601) return true;
    switch (code) {
    case KT_ERR_BATCH_LAYOUT_NAME:
    case KT_ERR_BATCH_TRUNCATED:
    case KT_ERR_BATCH_ARGUMENT:
    case KT_ERR_BATCH_NOT_STARTED:
    case KT_ERR_BATCH_SEARCH_BUSY: return true;
    default: return false;
    }
}

const char *BatchErrorText(int code) {
    if (!BatchHasText(code)) return nullptr;
    return _ResLookup(_ResModule("VireonErrors", KT_RES_KIND_CODE), code);
}

int BatchErrorLevel(int code) { return code == KT_ERR_BATCH_TRUNCATED ? 1 : 0; }

}  // namespace

StatusCode ErrorFilter(StatusCode status, const char *detail) {
    switch (status) {
    case KT_ERR_TOK_INPUT_LINES: status = KT_ERR_BATCH_INPUT_LINES; break;
    case KT_ERR_TOK_INPUT_SPEC: status = KT_ERR_BATCH_INPUT_SPEC; break;
    case KT_ERR_TOK_COUNTRY_LIST: status = KT_ERR_BATCH_COUNTRY_LIST; break;
    case KT_ERR_UF_LAYOUT_NAME: status = KT_ERR_BATCH_LAYOUT_NAME; break;
    default: break;
    }
    return _ErrorSignal(status, detail, 0);
}

void InstallBatchErrors() {
    // A node already on its chain stays where it is.
    KTLibraryHook(&gptErrMsgChain, &g_batchErrorTextNode, reinterpret_cast<KTHookFn>(&BatchErrorText));
    KTLibraryHook(&gptErrLvlChain, &g_batchErrorLevelNode, reinterpret_cast<KTHookFn>(&BatchErrorLevel));
}

int BatchUserCallback(void *, uint32_t, const char *, uint32_t) { return 1; }

}  // namespace kt::batch
