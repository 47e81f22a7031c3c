// Message 1406 ReadIniEnv: the server configuration file, or the ini block
// of a data set's file, sent whole as an ini environment with its cache
// key, or the key alone when the client holds the environment already.
// kt-build: own-unit
#include <string>
#include <vector>

#include "housekeeping/data/house_data_management.h"
#include "housekeeping/glue/house_glue.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house::glue {

namespace {

constexpr uint32_t kHouseVersion = 5;
constexpr const char *kDefaultSection = "KTDefault";
constexpr const char *kDateKey = "Date";
constexpr const char *kMirrorTimeKey = "MirrorTime";
constexpr size_t kDateWidth = 64;
constexpr size_t kKeySize = 40;
constexpr uint32_t kLockOptions = KT_HOUSE_OPT_LOCK | KT_HOUSE_OPT_FORCE;

// The server configuration's environment belongs to the request; a data
// file's stays the house instance's.
class OwnedEnv {
public:
    explicit OwnedEnv(HINI env) : env_(env) {}
    OwnedEnv(const OwnedEnv &) = delete;
    OwnedEnv &operator=(const OwnedEnv &) = delete;
    ~OwnedEnv() {
        if (env_ == nullptr) return;
        KTIniCloseEx(env_);
        KTFreeFixed(env_);
    }

private:
    HINI env_;
};

// Restores the environment's lookup and enumeration state when it ends.
class SavedEnvState {
public:
    explicit SavedEnvState(HINI env) : env_(env) { KTIniPushEnvEx(&saved_, env_, 0); }
    SavedEnvState(const SavedEnvState &) = delete;
    SavedEnvState &operator=(const SavedEnvState &) = delete;
    ~SavedEnvState() { KTIniPopEnvEx(&saved_, env_); }

private:
    HINI env_;
    IniEnv saved_{};
};

// Appends the section's text as the ini engine copies it.
StatusCode AppendSectionText(HINI env, const kt::String &name, GlueReplyWriter &writer) {
    char *text = KTIniCopySectionEx(env, name.c_str());
    if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "HSG : Copy INI env section", 1);
    writer.PutText(text);
    KTFreeFixed(text);
    return writer.Status();
}

// The data file's sections, without the keys that the options drop: those
// are deleted from the environment itself, so that later requests on the
// connection do not see them either.
StatusCode AppendFilteredSections(HINI env, uint32_t options, GlueReplyWriter &writer) {
    for (const kt::String &name : SectionNames(env)) {
        if (KTIniFindSectionEx(env, name.c_str()) == 0) continue;
        writer.PutText(name);
        kt::Vector<kt::String> dropped;
        char key[kKeySize];
        for (int restart = 1; KTIniGetKeyEx(env, restart, key, sizeof key) != 0; restart = 0) {
            if (!IniEnvKeyAllowed(key, options)) dropped.emplace_back(key);
        }
        for (const kt::String &drop : dropped) KTIniSetStrEx(env, name.c_str(), drop.c_str(), nullptr);
        const StatusCode status = AppendSectionText(env, name, writer);
        if (status != KT_OK) return status;
    }
    return writer.Status();
}

StatusCode AppendSections(HINI env, GlueReplyWriter &writer) {
    SavedEnvState saved(env);
    for (const kt::String &name : SectionNames(env)) {
        writer.PutText(name);
        const StatusCode status = AppendSectionText(env, name, writer);
        if (status != KT_OK) return status;
    }
    return writer.Status();
}

// The key under which the client may cache the environment.
uint64_t EnvironmentCacheKey(HINI env, const ReadIniEnvFields &fields) {
    if ((fields.dwOptions & KT_HOUSE_OPT_DATA_FILE) != 0) {
        char date[kDateWidth];
        {
            SavedEnvState saved(env);
            KTIniGetStrEx(env, kDefaultSection, kDateKey, "", date, sizeof date);
        }
        return GenerateDataStoreCacheKey(fields.sDataSet, date);
    }
    return GenerateServerIniCacheKey(static_cast<uint64_t>(KTIniGetLongEx(env, kDefaultSection, kMirrorTimeKey, 0)));
}

}  // namespace

StatusCode ReadIniEnvMessage(CommsConnection *connection, uint64_t length) {
    GlueMessage message;
    ReadIniEnvFields fields;
    StatusCode status = message.Open(connection, length, kSearchBufferText, ParseReadIniEnv, &fields);
    if (status != KT_OK) return status;
    HousekeepingGlueInstance *glue = message.glue();

    const bool dataFile = (fields.dwOptions & KT_HOUSE_OPT_DATA_FILE) != 0;
    char fileName[KT_PATH_SIZE] = "";
    if (dataFile) {
        status = CheckRemoteDataReference(connection, fields.sDataSet);
        if (status == KT_OK) status = DataSetFileName(glue->ptHouse, fields.sDataSet, fields.dwOptions, fileName);
    } else if ((fields.dwOptions & kLockOptions) != 0) {
        // Locking the server configuration is for administrators.
        status = CheckAdministrator(connection);
    }
    if (status != KT_OK) return status;

    HouseRequest request = GlueHouseRequest(KT_HOUSE_READ_INI_ENV, kHouseVersion, glue->ptHouse);
    request.aSlot[0] = reinterpret_cast<uintptr_t>(dataFile ? fileName : nullptr);
    request.aSlot[1] = fields.dwOptions;
    status = KTHouseAccess(&request);
    if (status != KT_OK) return status;
    auto env = reinterpret_cast<HINI>(request.aSlot[2]);
    if (env == nullptr) return KT_ERR_FILE_NOT_FOUND;
    OwnedEnv owned(dataFile ? nullptr : env);

    const uint64_t key = EnvironmentCacheKey(env, fields);
    const auto key32 = static_cast<uint32_t>(key);
    bool held = false;
    for (uint32_t cached : fields.keys) held = held || (key != 0 && cached == key32);

    GlueReplyWriter writer(&glue->tReply);
    writer.PutU32(key32);
    if (!held) status = dataFile ? AppendFilteredSections(env, fields.dwOptions, writer) : AppendSections(env, writer);
    if (status != KT_OK) return status;
    return SendWriterReply(connection, kReplyReadIniEnv, writer);
}

}  // namespace kt::house::glue
