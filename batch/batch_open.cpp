// Opening a batch instance: its environments, the spotting options, and
// for each code of CountryBase its data set, a slot-0 capture session, the
// data set's description and the layout's lines.
#include <cstdio>
#include <cstring>
#include <new>

#include "batch/batch_instance.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::batch {
namespace {

constexpr uint32_t kOpenRequestVersion = 6;
// Used for the whole CountryBase value and for each code cut from it, so a single code as long as
// the value still fits.
constexpr size_t kCodeFieldSize = 256;
constexpr uint32_t kDataSetLimit = 64;  // EngineCountry values an instance can tell apart

// The codes CountryBase accepts, in order; only the first g_countriesKnown
// count ("USA" only with USPS data).
constexpr const char *kCountriesKnown[] = {"AUS", "DEU", "DNK", "ESP", "FRA", "FRP", "FRX", "GBB", "GBC",
                                           "GBF", "GBN", "GBP", "GBR", "LUX", "NLD", "SGP", "SGF", "USA"};

TokCountry OpenCountryRow(const char *code) {
    if (std::strcmp(code, "NUL") == 0) return TOKIsoVal(code);
    const uint64_t known = g_countriesKnown.load();
    // Bounded by both the count and the table. With a count of 17 the loop stops before the last
    // entry, index 17, and "USA" gets the NONE row like an unknown code.
    for (uint64_t i = 0; i < known && i < std::size(kCountriesKnown); ++i) {
        if (strcasecmp(code, kCountriesKnown[i]) == 0) return TOKIsoVal(code);
    }
    return gtTokCountryNone;
}

// The data set an EngineCountry takes: a variant maps to its base.
uint32_t OpenDataSet(uint32_t engineCountry) {
    for (const DataSetMap &map : gatDataSetMaps) {
        if (map.dwVariant == engineCountry) return map.dwBase;
    }
    return engineCountry;
}

// Reads the data set's description and the current layout's lines of the
// country's slot-0 session into its record.
StatusCode OpenDescribeCountry(BatchInstance &instance, const TokCountry &row) {
    // The record and the session share the data id as index. OpenCountrySession must have filled
    // the slot-0 session before this runs.
    BatchCountry &country = instance.countries[row.dwDataId];
    void *session = instance.slots[0].sessions[row.dwDataId];
    // Receives the three texts that the describe request returns but the record does not keep.
    char scratch[3][256] = {};
    UFSetCountryRequest describe{};
    describe.qwFlags = KT_UF_SET_COUNTRY_DESCRIBE;
    describe.psIdentifier = row.sCode;
    describe.psName = country.name;
    describe.dwNameSize = sizeof country.name;
    describe.psCopyright = country.copyright;
    describe.dwCopyrightSize = sizeof country.copyright;
    describe.psVersion = country.version;
    describe.dwVersionSize = sizeof country.version;
    describe.psFileType = scratch[0];
    describe.dwFileTypeSize = sizeof scratch[0];
    describe.psSpecPath = scratch[1];
    describe.dwSpecPathSize = sizeof scratch[1];
    describe.psFileDescription = scratch[2];
    describe.dwFileDescriptionSize = sizeof scratch[2];
    StatusCode status = CallSession(session, describe.tHeader, sizeof describe, kOpenRequestVersion,
                                    KT_UF_FN_SET_COUNTRY);
    if (status != KT_OK) return status;

    char name[256] = {};
    UFLayoutRequest layout{};
    layout.psName = name;
    layout.dwNameSize = sizeof name;
    status = CallSession(session, layout.tHeader, sizeof layout, kOpenRequestVersion, KT_UF_FN_LAYOUT);
    if (status != KT_OK) return status;
    // A layout without lines is accepted with a null pointer; a count above 0 needs the array that
    // the loop reads.
    if (layout.dwLineCount > 0 && layout.ptLines == nullptr) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "Unknown layout line element", 1);
    }
    country.lines.assign(layout.dwLineCount, LayoutLine{});
    for (uint32_t i = 0; i < layout.dwLineCount; ++i) {
        const UFLayoutLineInfo &line = layout.ptLines[i];
        if (line.dwType > 3) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "Unknown layout line element", 1);
        KTStrCpyMax(country.lines[i].label, line.sLabel, sizeof country.lines[i].label);
        country.lines[i].type = line.dwType;
    }
    // Must stay the last step: the accessors and the search take this flag as proof that the
    // texts, the lines and the slot-0 session are there.
    country.initialised = true;
    return KT_OK;
}

// Reads CountryBase and handles each of its codes in turn.
StatusCode OpenCountries(BatchInstance &instance, HINI env) {
    char base[kCodeFieldSize] = {};
    // Without the key the base is "NUL", for which no data set is opened.
    KTIniGetStrEx(env, instance.layoutSection, "CountryBase", "NUL", base, sizeof base);
    KTStrTrim(base, base);

    // Both arrays are indexed by base data set: taken marks it as used, and takenBy keeps the code
    // that used it, for the message below.
    char takenBy[kDataSetLimit][4] = {};
    bool taken[kDataSetLimit] = {};
    bool baseSet = false;
    const char *rest = base;
    while (rest != nullptr && *rest != '\0') {
        char field[kCodeFieldSize] = {};
        rest = KTStrCpyDelim(field, rest, sizeof field, ' ');
        // Two spaces in a row give an empty field, which is passed over.
        if (field[0] == '\0') continue;
        KTStrUpper(field, field);
        const TokCountry row = OpenCountryRow(field);
        const uint32_t dataSet = OpenDataSet(row.dwEngineCountry);
        // Comes before any indexing: dataSet goes into taken and takenBy, dwDataId into the
        // instance's countries and sessions.
        if (dataSet >= kDataSetLimit || row.dwDataId >= static_cast<uint32_t>(kCountryCount)) {
            return _ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, "Cannot use engine upon this country", 1);
        }
        // Each data set may be named once. In "FRA FRP" the variant FRP maps to the base FRA,
        // already taken, so the open fails with "Incompatible countries in CountryBase: FRP and
        // FRA". A repeated code is refused in the same way.
        if (taken[dataSet]) {
            char text[96];
            std::snprintf(text, sizeof text, "Incompatible countries in CountryBase: %.3s and %.3s", field,
                          takenBy[dataSet]);
            return _ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, text, 1);
        }
        KTIniKeyPrefixEx(env, field);
        const uint32_t mode = KTIniModeEx(env, KT_INI_PLAIN_KEY);
        // There is one flag for the whole instance and each code overwrites it, so the last code
        // in CountryBase decides. SearchRetainInput reads it later.
        instance.certification = KTIniGetBoolEx(env, instance.layoutSection, "Certification", 1) != 0;
        // The mode and the key prefix belong to the environment, not to one read, so both are put
        // back before anything else uses it.
        KTIniModeEx(env, mode);
        KTIniKeyPrefixEx(env, "");
        taken[dataSet] = true;
        KTStrCpyMax(takenBy[dataSet], field, sizeof takenBy[dataSet]);
        // The first code that is not NONE becomes the home country of the spotter and the
        // fall-back of ChooseSearchCountry. NUL counts as well: with "NUL GBR" and CountryRevert
        // off, a text without a country is marked kMatchNoCountry and not searched as GBR.
        if (!baseSet && row.dwEngineCountry != KT_ENGINE_COUNTRY_NONE) {
            instance.baseCountry = row;
            baseSet = true;
        }
        if (row.dwEngineCountry == KT_ENGINE_COUNTRY_NONE || row.dwEngineCountry == KT_ENGINE_COUNTRY_NUL) continue;
        // One country that fails ends the whole open; the codes after it are not tried.
        StatusCode status = OpenCountrySession(instance, 0, row, row.dwEngineCountry);
        if (status == KT_OK) status = OpenDescribeCountry(instance, row);
        if (status != KT_OK) return status;
    }
    // The loop can end without an error and without a data set, when the base is empty or names
    // only codes that were passed over.
    for (const BatchCountry &country : instance.countries) {
        if (country.initialised) return KT_OK;
    }
    return _ErrorSignal(KT_ERR_BATCH_NO_COUNTRY, "Failed to initialise any valid countries", 1);
}

// Everything of Open after the instance was taken.
StatusCode OpenInstance(BatchInstance &instance, const char *iniFile, const char *layout, uint64_t flags) {
    // The names are stored first because the later steps read layoutSection from the instance and
    // not from the arguments.
    KTStrCpyMax(instance.iniFile, iniFile != nullptr ? iniFile : "", sizeof instance.iniFile);
    KTStrCpyMax(instance.layoutSection, layout != nullptr ? layout : "", sizeof instance.layoutSection);
    instance.flags = flags;
    StatusCode status = OpenEnvironments(instance.env, instance, "CountryBase", "USA",
                                         "Unable to open configuration file");
    if (status != KT_OK) return _ErrorSignal(status, "Cannot create new instance. Bad configuration file", 0);
    // Holds until OpenCountries meets the first usable code.
    instance.baseCountry = TokCountry{0, "", KT_ENGINE_COUNTRY_NUL};

    // The mode decides only where CountryBase and Certification are read; the spotting options
    // below come from the main environment in either case.
    HINI env = instance.SessionMode() ? &instance.env.session : &instance.env.main;
    // Without a main file the options take the same values as the defaults of the reads below: 1,
    // 0 and 1.
    if (instance.env.mainMissing) {
        instance.countrySpot = true;
        instance.countryRevert = false;
        instance.spotForeignCities = true;
    } else {
        HINI main = &instance.env.main;
        instance.countrySpot = KTIniGetBoolEx(main, instance.layoutSection, "CountrySpot", 1) != 0;
        instance.countryRevert = KTIniGetBoolEx(main, instance.layoutSection, "CountryRevert", 0) != 0;
        instance.spotForeignCities = KTIniGetBoolEx(main, instance.layoutSection, "SpotForeignCities", 1) != 0;
    }
    // Taking an address also moves the rotation on: with three addresses and the index at 2, this
    // instance gets the third and the next caller the first.
    status = ServerAddress(g_batchTable->servers, instance.serverAddress, sizeof instance.serverAddress, true);
    if (status != KT_OK) return status;
    return OpenCountries(instance, env);
}

}  // namespace
}  // namespace kt::batch

using namespace kt::batch;

extern "C" KT_API StatusCode BatchGX_Open(const char *psIniFile, const char *psLayout, uint64_t qwFlags,
                                          int *piHandle) {
    if (piHandle != nullptr) *piHandle = KT_BATCH_NO_HANDLE;
    if (g_batchTable == nullptr) return KT_ERR_BATCH_NOT_STARTED;
    // The handle is taken under the table lock; the instance is filled
    // without it, since its capture sessions wait on servers, and other
    // calls see it open once it is filled.
    int handle = KT_BATCH_NO_HANDLE;
    {
        TableLock lock(*g_batchTable);
        // Takes the lowest free index, so with 0 and 1 in use the handle is 2. The loop condition
        // relies on KT_BATCH_NO_HANDLE being negative.
        for (int i = 0; i < kInstanceCount && handle < 0; ++i) {
            if (!g_batchTable->instances[i].inUse) handle = i;
        }
        if (handle >= 0) {
            // Set under the same lock as the search for a free entry, so two opens at once cannot
            // take the same one.
            g_batchTable->instances[handle].inUse = true;
            g_batchTable->instances[handle].opening = true;
        }
    }
    if (handle < 0) {
        return ErrorFilter(_ErrorSignal(KT_ERR_BATCH_NO_HANDLE, "No more free API handles to open", 1),
                           "Unable to open an instance");
    }
    // Given out before the instance is filled, so the caller holds the handle also when the rest
    // of the open fails.
    if (piHandle != nullptr) *piHandle = handle;
    BatchInstance &instance = g_batchTable->instances[handle];
    StatusCode status = KT_OK;
    status = kt::NoMemoryStatus([&] { return OpenInstance(instance, psIniFile, psLayout, qwFlags); },
                                "Cannot open instance");
    {
        TableLock lock(*g_batchTable);
        // Cleared after success and failure alike. Doing it under the lock makes the filled fields
        // visible to the next thread that takes the lock.
        instance.opening = false;
    }
    if (status != KT_OK) return ErrorFilter(status, "Unable to open an instance");
    return KT_OK;
}
