// The ini environment reply (1457): the server's cache key, and unless the
// client holds that environment already, its sections; the info then hands
// a fresh environment to the client cache or takes the cached one from it.
// kt-build: own-unit
#include <cstring>

#include "housekeeping/client/house_client.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_list.h"

namespace kt::house::client {

namespace {

constexpr char kEndOfSections = '=';

// Whether the reply's key names an environment the client does not hold:
// no key, or a key that the request did not list (without a list: that
// differs from the info's own key).
bool IsFresh(const IniCacheInfo *info, uint32_t key) {
    if (key == 0) return true;
    if (info->hAuxKeys == nullptr) return key != info->qwCacheKey;
    const uint64_t wanted = key;
    uint64_t index = 0;
    int found = 0;
    if (KTListFind(info->hAuxKeys, &wanted, &index, &found) != KT_OK) return true;
    return found == 0;
}

// The sections of the body after the key, added to the environment up to a
// name that begins with '=' or the end of the body.
StatusCode AddSections(ReplyReader &reader, HINI env) {
    while (!reader.AtEnd()) {
        char name[KT_INI_SECTION_SIZE];
        StatusCode status = reader.Text(name, sizeof name);
        if (status != KT_OK) return status;
        if (name[0] == kEndOfSections) break;
        std::string_view text;
        status = reader.Text(&text);
        if (status != KT_OK) return status;
        // The reader saw the text's NUL inside the body.
        status = KTIniAddSectionEx(env, name, text.data());
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Hands the info to the client cache under the key: a fresh environment
// is stored, otherwise the cached one is copied into the info.
StatusCode UseCache(IniCacheInfo *info, uint32_t key, bool fresh) {
    info->qwCacheKey = key;
    if (fresh) info->qwState |= KT_INICACHE_FRESH;
    StatusCode status = AddGetIniEnvCache(info, nullptr);
    if (status == KT_OK) return KT_OK;
    info->qwState &= ~static_cast<uint64_t>(KT_INICACHE_HOLDS_USE | KT_INICACHE_FRESH);
    info->qwCacheKey = 0;
    if (fresh) {
        // The environment is used without the cache.
        _ErrorSignal(status, "HCL: Unable to add new INIENV to cache, ignoring", 0);
        return KT_OK;
    }
    return _ErrorSignal(status, "HCL: Unable to get INIENV from cache", 0);
}

}  // namespace

StatusCode HclIniEnvReply(const uint8_t *body, size_t length, IniCacheInfo *info) {
    HINI env = &info->tEnv;
    const uint32_t mode = KTIniModeEx(env, KT_INI_EXACT_SECTIONS);
    ReplyReader reader(body, length);
    uint32_t key = 0;
    StatusCode status = reader.U32(&key);
    const bool fresh = IsFresh(info, key);
    if (status == KT_OK && fresh) status = AddSections(reader, env);
    if (status == KT_OK && key != 0) status = UseCache(info, key, fresh);
    KTIniModeEx(env, mode);
    return status;
}

}  // namespace kt::house::client
