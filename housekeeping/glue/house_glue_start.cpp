// Starting the housekeeping glue on a messaging server: the component, the
// engine and its caches, the server's settings, the handler for the ids
// 1400 to 1500, and the check that the server can make temporary files; the
// callbacks that end it.
#include "housekeeping/data/house_data_management.h"
#include "housekeeping/glue/house_glue.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

constexpr uint64_t kTempFileFlags = 0x20;
constexpr int kLibraryExit = 1;

HookNode g_libraryNode;

}  // namespace

namespace {

// Frees the settings ReadGlueServerSettings made (null: nothing).
void FreeGlueServerSettings(kt::house::glue::GlueServerSettings *settings) {
    if (settings != nullptr) kt::KernelDelete<kt::house::glue::GlueServerSettings>()(settings);
}

}  // namespace

void HousekeepingGlueDeInit(void *datum) {
    FreeGlueServerSettings(static_cast<kt::house::glue::GlueServerSettings *>(datum));
    KTHouseDeInit();
}

int HousekeepingGlueLibraryHook(int reason) {
    if (reason == kLibraryExit) {
        kt::house::ClientServerCacheCleanup();
        kt::house::DataSetCacheCleanup();
    }
    return 0;
}

extern "C" KT_API StatusCode KTHousekeepingServerGlue(CommsConnection *ptServer) {
    KTRegisterLibrary("KTHSGLD", "3.00", ":113 :1.113");
    StatusCode status = KTGeneral_RegisterResources();
    if (status != KT_OK) return status;

    KTHouseInit();
    KTLibraryHookLock(&gptLibInitChain, &g_libraryNode, reinterpret_cast<KTHookFn>(&HousekeepingGlueLibraryHook),
                      &ghThreadLock);
    kt::house::ClientServerCacheInit();

    // Read once, here, for this server: the requests that need them run in
    // the server's workers, long after start-up closed the configuration.
    kt::house::glue::GlueServerSettings *settings = kt::house::glue::ReadGlueServerSettings();
    if (settings == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Housekeeping glue settings", 1);

    status = kt::house::glue::RegisterGlueHandler(ptServer, settings);
    if (status != KT_OK) {
        // A registration can fail after the handler was added to the
        // server, which then frees the settings with the handler.
        if (ptServer == nullptr || kt::house::glue::GlueServerSettingsOf(ptServer) != settings)
            FreeGlueServerSettings(settings);
        return status;
    }

    // A server that cannot make temporary files does not start.
    char name[KT_PATH_SIZE];
    int file = -1;
    uint32_t number = 0;
    status = KTFileCreateTemp(name, kTempFileFlags, &file, &number);
    if (status != KT_OK) return status;
    KTFileCloseTemp(file, number);
    return KT_OK;
}

extern "C" KT_API void KTHSGLD_ResourceDummy(void) {}
