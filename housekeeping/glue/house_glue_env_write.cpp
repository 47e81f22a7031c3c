// The administrators' messages on the server configuration as a whole:
// 1407 WriteIniEnv (save an ini environment over it and reset every
// connection's data), 1408 ReleaseIniEnv (release the lock) and 1416
// ForceServerIOReset (reset every connection's data).
// kt-build: own-unit
#include "housekeeping/data/house_data_management.h"
#include "housekeeping/glue/house_glue.h"
#include "kt_ini.h"

namespace kt::house::glue {

namespace {

constexpr uint32_t kHouseVersion = 5;

// An empty environment of the request.
class RequestEnv {
public:
    RequestEnv() = default;
    RequestEnv(const RequestEnv &) = delete;
    RequestEnv &operator=(const RequestEnv &) = delete;
    ~RequestEnv() { KTIniCloseEx(&env_); }
    HINI get() { return &env_; }

private:
    IniEnv env_{};
};

}  // namespace

StatusCode WriteIniEnvMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    WriteIniEnvFields fields;
    StatusCode status = message.Open(connection, length, "Couldn't allocate return buffer", ParseWriteIniEnv, &fields);
    if (status != KT_OK) return status;
    status = CheckAdministrator(connection);
    if (status != KT_OK) return status;

    RequestEnv env;
    status = KTIniOpenEx(env.get(), nullptr);
    if (status != KT_OK) return status;
    KTIniModeEx(env.get(), KT_INI_EXACT_SECTIONS);
    for (const IniEnvSection &section : fields.sections) {
        // Each section text ends with its NUL inside the body.
        status = KTIniAddSectionEx(env.get(), section.sName, section.text.data());
        if (status != KT_OK) break;
    }
    // An environment that could not be built whole is not saved over the
    // server configuration.
    if (status == KT_OK) {
        HouseRequest request = GlueHouseRequest(KT_HOUSE_WRITE_INI_ENV, kHouseVersion, message.glue()->ptHouse);
        request.aSlot[0] = reinterpret_cast<uintptr_t>(env.get());
        status = KTHouseAccess(&request);
    }
    ForceUpdateServerIniCacheKey(0);
    if (status != KT_OK) return status;
    return RequestServerReset(connection);
}

StatusCode ReleaseIniEnvMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    StatusCode status = message.Open(connection, length, "");
    if (status != KT_OK) return status;
    status = ParseReleaseIniEnv(message.body().data(), message.body().size());
    if (status != KT_OK) return status;
    status = CheckAdministrator(connection);
    if (status != KT_OK) return status;
    HouseRequest request = GlueHouseRequest(KT_HOUSE_RELEASE_INI_ENV, kHouseVersion, message.glue()->ptHouse);
    return KTHouseAccess(&request);
}

StatusCode ForceServerIOResetMessage(CommsConnection *connection, uint64_t length) {
    // No body is expected; whatever came is consumed.
    GlueMessage message;
    StatusCode status = message.Open(connection, length, "");
    if (status != KT_OK) return status;
    status = CheckAdministrator(connection);
    if (status != KT_OK) return status;
    return RequestServerReset(connection);
}

}  // namespace kt::house::glue
