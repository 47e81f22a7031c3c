// The capture sessions of the batch engine: the ini environments of an
// instance or a slot, the slot's country spotter, and the opening of one
// country's session in one slot (data set, layout, engine 4).
#include <cstring>

#include "batch/batch_instance.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::batch {
namespace {

// Set-country alone goes out with kSetCountryVersion; the other requests here, from open to close,
// carry this version.
constexpr uint32_t kSessionRequestVersion = 6;
constexpr uint32_t kSetCountryVersion = 7;
constexpr uint64_t kStartNormal = 8;
constexpr uint64_t kStartSession = 16;
constexpr uint64_t kEngineOpenValue = 1000;
// Compared with the dwEngineId an engine reports, not with its position in the session's engine
// list.
constexpr uint32_t kBatchEngineId = 4;
constexpr uint32_t kSessionScratchSize = 256;

// Opens the file into the environment; any failure of the file layer is
// the missing configuration file.
StatusCode SessionOpenIni(IniEnv &env, const char *name, const char *text) {
    if (KTIniOpenEx(&env, name) == KT_OK) return KT_OK;
    KTIniCloseEx(&env);
    return _ErrorSignal(KT_ERR_NO_CONFIG_FILE, text, 0);
}

// An empty environment holding one key in the section.
StatusCode SessionEmptyIni(IniEnv &env, const char *section, const char *key, const char *value) {
    // A null name opens an environment without a file, so the key set next is the only one a
    // reader can find in it.
    StatusCode status = KTIniOpenEx(&env, nullptr);
    if (status == KT_OK) status = KTIniSetStrEx(&env, section, key, value);
    return status;
}

}  // namespace

// Fills the header embedded in a larger request, so size must be that of the whole request, not of
// the header. The result comes back in iStatus, which is cleared first so that an old value cannot
// pass for the outcome. To open a session, pass null and read the new handle from
// header.pvInstance afterwards.
StatusCode CallSession(void *session, UFRequest &header, uint64_t size, uint32_t version, uint32_t function) {
    header.qwSize = size;
    header.dwVersion = version;
    header.dwFunction = function;
    header.pvInstance = session;
    header.iStatus = 0;
    VODIZED(&header);
    return static_cast<StatusCode>(header.iStatus);
}

// Opens what is not yet marked open, so repeated calls for one slot are cheap. Outside session
// mode the instance's ini file becomes env.main and nothing else is opened. In session mode that
// file becomes env.session, while env.main holds kMainIniName.
StatusCode OpenEnvironments(BatchEnvironments &env, const BatchInstance &instance, const char *forcedKey,
                            const char *forcedValue, const char *sessionText) {
    if (!instance.SessionMode()) {
        if (env.mainOpen) return KT_OK;
        env.mainOpen = true;
        return SessionOpenIni(env.main, instance.iniFile, "Unable to open configuration file");
    }
    if (!env.sessionOpen) {
        env.sessionOpen = true;
        // A forced-USA instance does not read its ini file here: its session environment holds
        // just forcedKey in the layout section.
        const StatusCode status = instance.ForcedUsa()
                                      ? SessionEmptyIni(env.session, instance.layoutSection, forcedKey, forcedValue)
                                      : SessionOpenIni(env.session, instance.iniFile, sessionText);
        if (status != KT_OK) return status;
    }
    if (!env.mainOpen) {
        env.mainOpen = true;
        // Without the main configuration the spotting options take their
        // defaults and the session file serves as settings.
        if (KTIniOpenEx(&env.main, kMainIniName) != KT_OK) {
            KTIniCloseEx(&env.main);
            // Not an error for the caller: the flag makes SlotSettingsIni hand out the session
            // environment instead.
            env.mainMissing = true;
        }
    }
    return KT_OK;
}

// The reset clears the open flags and mainMissing, so a second call closes nothing and the next
// OpenEnvironments starts afresh.
void CloseEnvironments(BatchEnvironments &env) {
    if (env.mainOpen) KTIniCloseEx(&env.main);
    if (env.sessionOpen) KTIniCloseEx(&env.session);
    env = BatchEnvironments{};
}

StatusCode PrepareSlotEnvironments(BatchInstance &instance, SearchSlot &slot, const char *sessionText) {
    return OpenEnvironments(slot.env, instance, "USAAddressLineCount", "5", sessionText);
}

// The result points into slot.env, so it must not be used after CloseEnvironments. Session mode
// with a main file gives main, session mode without one gives session, and normal mode gives main.
HINI SlotSettingsIni(SearchSlot &slot) {
    return slot.env.sessionOpen && slot.env.mainMissing ? &slot.env.session : &slot.env.main;
}

// Outside session mode this is the same environment as SlotSettingsIni. In session mode it is the
// instance's own settings, whether or not the main configuration was found.
HINI SlotSecondIni(SearchSlot &slot) { return slot.env.sessionOpen ? &slot.env.session : &slot.env.main; }

// Creates the spotter once per slot and keeps it for later countries. The slot's environments must
// be open already, because the request is built from pointers to them. In session mode the first
// section is the default one, read from the settings environment, and the layout section goes with
// the second environment.
StatusCode CreateSlotSpotter(BatchInstance &instance, SearchSlot &slot, const char *failText) {
    if (slot.spotter != nullptr) return KT_OK;
    CspOpenRequest request;
    KTCSPBuildOpen(&request, SlotSettingsIni(slot),
                   instance.SessionMode() ? kDefaultSection : instance.layoutSection, SlotSecondIni(slot),
                   instance.layoutSection);
    KTCSPAccess(&request.tHeader);
    slot.spotter = static_cast<CountrySpotter *>(request.tHeader.pvInstance);
    const auto status = static_cast<StatusCode>(request.tHeader.iStatus);
    if (status != KT_OK) return _ErrorSignal(status, failText, 0);
    return KT_OK;
}

// Takes the handle by reference and clears it even when the close fails, so the same session is
// not closed twice. A null handle counts as closed.
StatusCode CloseSession(void *&session) {
    if (session == nullptr) return KT_OK;
    UFRequest close{};
    const StatusCode status = CallSession(session, close, sizeof close, kSessionRequestVersion, KT_UF_FN_CLOSE);
    session = nullptr;
    return status;
}

namespace {

// Selects the country, the layout named after the layout section and
// engine 4 in a session just opened.
StatusCode SessionSetUp(const BatchInstance &instance, void *session, const TokCountry &row) {
    // The set-country request wants room for several texts. Nothing here reads them back, so the
    // buffers need only outlive the call.
    char scratch[4][kSessionScratchSize] = {};
    char countryCode[8] = {};
    UFSetCountryRequest country{};
    country.psIdentifier = row.sCode;
    country.psCopyright = scratch[0];
    country.dwCopyrightSize = kSessionScratchSize;
    country.psVersion = scratch[1];
    country.dwVersionSize = kSessionScratchSize;
    country.psFileType = scratch[2];
    country.dwFileTypeSize = kSessionScratchSize;
    country.psSpecPath = scratch[3];
    country.dwSpecPathSize = kSessionScratchSize;
    country.psCountryCode = countryCode;
    country.dwCountryCodeSize = sizeof countryCode;
    StatusCode status =
        CallSession(session, country.tHeader, sizeof country, kSetCountryVersion, KT_UF_FN_SET_COUNTRY);
    if (status != KT_OK) return status;

    UFNameLayoutRequest layout{};
    layout.psName = instance.layoutSection;
    status = CallSession(session, layout.tHeader, sizeof layout, kSessionRequestVersion, KT_UF_FN_NAME_LAYOUT);
    if (status != KT_OK) return status;

    UFGetEnginesRequest engines{};
    status = CallSession(session, engines.tHeader, sizeof engines, kSessionRequestVersion, KT_UF_FN_ENGINES);
    if (status != KT_OK) return status;
    // Engines are listed by index but recognised by id, and the selection takes the index. If the
    // reported ids were 1, 3 and 4, the loop would stop at index 2 and send qwIndex 2.
    for (uint32_t index = 0; index < engines.dwCount; ++index) {
        char name[kSessionScratchSize] = {};
        UFGetEngineRequest engine{};
        engine.dwIndex = index;
        engine.psNameBuffer = name;
        engine.dwNameSize = sizeof name;
        status = CallSession(session, engine.tHeader, sizeof engine, kSessionRequestVersion, KT_UF_FN_ENGINE);
        if (status != KT_OK) return status;
        if (engine.dwEngineId != kBatchEngineId) continue;
        UFSetEngineRequest select{};
        select.qwIndex = index;
        select.qwValue = 0;
        return CallSession(session, select.tHeader, sizeof select, kSessionRequestVersion, KT_UF_FN_SET_ENGINE);
    }
    // Reached when no listed engine has the wanted id, including when the list is empty.
    return _ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, "Cannot use engine upon this country", 1);
}

}  // namespace

StatusCode OpenCountrySession(BatchInstance &instance, int slotIndex, const TokCountry &row, uint32_t) {
    SearchSlot &slot = instance.slots[slotIndex];
    // Must come before the lookup below, since dwDataId indexes the slot's session array; a value
    // equal to kCountryCount is already out of range.
    if (row.dwDataId >= static_cast<uint32_t>(kCountryCount)) return KT_ERR_BATCH_BAD_COUNTRY;
    // A reference to the slot's entry, so closing clears the entry itself. Any failure before the
    // new handle is stored therefore leaves it null.
    void *&kept = slot.sessions[row.dwDataId];
    // A session kept from before is given up, not leaked.
    CloseSession(kept);

    StatusCode status = PrepareSlotEnvironments(instance, slot, "Unable to open configuration file");
    if (status != KT_OK) return status;
    HINI settings = SlotSettingsIni(slot);

    char server[kServerAddressSize] = {};
    status = ServerAddress(g_batchTable->servers, server, sizeof server, true);
    if (status != KT_OK) return status;

    // Needs the environments prepared above; a spotter made for an earlier country in this slot is
    // reused.
    status = CreateSlotSpotter(instance, slot, "Unable to create country spotting instance");
    if (status != KT_OK) return status;

    UFOpenRequest open{};
    open.psServerAddress = server;
    open.qwStartupFlags = instance.SessionMode() ? kStartSession : kStartNormal;
    open.pfnUserCallback = &BatchUserCallback;
    open.qwOpenValue = kEngineOpenValue;
    open.hSettingsIni = settings;
    // In session mode layout and engine settings both come from the session environment; otherwise
    // the layout comes from main and no engine ini is passed.
    open.hLayoutIni = instance.SessionMode() ? &slot.env.session : &slot.env.main;
    open.hEngineIni = instance.SessionMode() ? &slot.env.session : nullptr;
    open.psSection = instance.layoutSection;
    status = CallSession(nullptr, open.tHeader, sizeof open, kSessionRequestVersion, KT_UF_FN_OPEN);
    if (status != KT_OK) return status;
    kept = open.tHeader.pvInstance;

    status = SessionSetUp(instance, kept, row);
    // A session whose set-up failed would answer later searches for a
    // country it never selected: it is closed at once.
    if (status != KT_OK) CloseSession(kept);
    return status;
}

}  // namespace kt::batch
