// The settings of the glue on one server: read once where the glue starts
// on the server, through the kernel's settings interface (which answers
// from the configuration that start-up read, also after start-up closed it),
// and found again by the requests of that server through the de-init datum
// of the glue's handler.
#include <new>
#include <string>

#include "housekeeping/glue/house_glue.h"
#include "kernel/ini/kt_settings.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::house::glue {

namespace {

constexpr const char *kAdminPeersKey = "AdminPeers";
constexpr const char *kAdminPeersDefault = "127.0.0.1";
constexpr uint32_t kHandlerDatumVersion = 1;

}  // namespace

GlueServerSettings *ReadGlueServerSettings() {
    GlueServerSettings *settings = nullptr;
    kt::NoMemoryStatus([&settings] {
        // Read through the kernel's settings, which give a std::string (the
        // kernel's texts live on the global heap); the list made of it is the
        // glue's, freed by HousekeepingGlueDeInit.
        std::string peers;
        if (!kt::SettingText(kAdminPeersKey, peers)) peers = kAdminPeersDefault;
        settings = kt::MakeUnique<GlueServerSettings>(GlueServerSettings{AdminPeerList(peers)}).release();
    });
    return settings;
}

const GlueServerSettings *GlueServerSettingsOf(CommsConnection *connection) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kHandlerDatumVersion;
    request.dwFunction = KT_COMMS_HANDLER_DATUM;
    request.aSlot[0] = reinterpret_cast<uintptr_t>(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&HousekeepingGlueHandler);
    if (KTComms(&request) != KT_OK) return nullptr;
    return reinterpret_cast<const GlueServerSettings *>(static_cast<uintptr_t>(request.aSlot[2]));
}

}  // namespace kt::house::glue
