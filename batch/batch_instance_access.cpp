// The accessors of an open batch instance (its countries, their data set
// texts and layout lines, as Open stored them) and of the layout sections
// of an ini file.
#include <new>
#include <string>
#include <vector>

#include "batch/batch_search.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::batch {
namespace {

// GetCountry takes no length for its ISO buffer, so a caller must supply at least this many bytes:
// a three-letter code and its terminator.
constexpr size_t kInstanceIsoSize = 4;
// InstanceLayouts reads each section name into a buffer of this size and GetLayout passes it back
// through another, so both must follow the same constant.
constexpr size_t kInstanceSectionSize = 80;
constexpr const char *kInstanceLineCountKey = "AddressLineCount";

// Writes nothing for a null buffer or a length of 0 or less; a null text counts as empty. The sign
// has to be tested before the cast, because a negative int would turn into a huge size_t. The
// accessors also call this with "" first, so that a refused call leaves an empty text and not the
// caller's old bytes.
void InstanceCopy(char *buffer, int length, const char *text) {
    if (buffer != nullptr && length > 0) KTStrCpyMax(buffer, text != nullptr ? text : "", static_cast<size_t>(length));
}

// Checks only that the table exists and that the index is in range, without the table lock. A true
// result lets the caller dereference g_batchTable and index instances, but whether the instance is
// open must still be asked under the lock.
bool InstanceHandleOk(int handle) { return g_batchTable != nullptr && handle >= 0 && handle < kInstanceCount; }

// True when the row can index an instance's countries array. The NONE and NUL tests are needed
// beside the range test, because a row without a data set can still carry a small data id: the NUL
// row that Open sets up as the first base country holds 0, which would pass for a real country.
bool InstanceHasDataSet(const TokCountry &row) {
    return row.dwEngineCountry != KT_ENGINE_COUNTRY_NONE && row.dwEngineCountry != KT_ENGINE_COUNTRY_NUL &&
           row.dwDataId < static_cast<uint32_t>(kCountryCount);
}

// The texts of the refusals of one country accessor.
struct InstanceCountryTexts {
    const char *badHandle;
    const char *badCountry;
    // For a code that has a data set but whose record in this instance was never filled, as when
    // CountryBase did not list it.
    const char *notOpened;
};

// The instance's record of the country, after the handle and country
// checks (signalled, level 1); null with *status set on a refusal. Under
// the table lock.
const BatchCountry *InstanceCountry(int handle, const TokCountry &row, const InstanceCountryTexts &texts,
                                    StatusCode *status) {
    *status = KT_OK;
    // The range test comes first and short-circuits, so IsOpen is never asked of an element
    // outside the array. A closed instance gives the same error as a handle out of range.
    if (!InstanceHandleOk(handle) || !g_batchTable->instances[handle].IsOpen()) {
        *status = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, texts.badHandle, 1);
        return nullptr;
    }
    if (!InstanceHasDataSet(row)) {
        *status = _ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, texts.badCountry, 1);
        return nullptr;
    }
    const BatchCountry &country = g_batchTable->instances[handle].countries[row.dwDataId];
    // Open sets this flag last, after the texts and the layout lines, so a record left half filled
    // by a failed open is refused here.
    if (!country.initialised) {
        *status = _ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, texts.notOpened, 1);
        return nullptr;
    }
    // The pointer leads into the shared table and holds only while the caller keeps the lock;
    // callers copy what they need before their TableLock goes out of scope.
    return &country;
}

// The data set's version text (the "version" of the host's labels) and
// its copyright text; for the USA the version of the USPS data instead.
StatusCode InstanceDataInfo(int handle, const char *code, char *text, int textLength, char *copyright,
                            int copyrightLength, const InstanceCountryTexts &texts) {
    InstanceCopy(text, textLength, "");
    InstanceCopy(copyright, copyrightLength, "");
    const TokCountry row = TOKIsoVal(code);
    StatusCode status = KT_OK;
    // The USPS version comes from the instance's server: asked after the
    // table lock is given up, with a copy of the server's address.
    bool askUsps = false;
    char serverAddress[kServerAddressSize] = {};
    // TableLock needs a table to lock, so a missing one is refused here, before InstanceCountry
    // could test for it.
    if (g_batchTable == nullptr) {
        status = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, texts.badHandle, 1);
    } else {
        TableLock lock(*g_batchTable);
        const BatchCountry *country = InstanceCountry(handle, row, texts, &status);
        if (country != nullptr) {
            InstanceCopy(text, textLength, country->version);
            InstanceCopy(copyright, copyrightLength, country->copyright);
            // Stays false on a refusal, so the server is asked only when the status is still KT_OK
            // and the call below cannot hide an earlier error.
            askUsps = row.dwEngineCountry == KT_ENGINE_COUNTRY_USA;
            KTStrCpyMax(serverAddress, g_batchTable->instances[handle].serverAddress, sizeof serverAddress);
        }
    }
    if (askUsps) status = GetUSPSDataInfo(serverAddress, text, textLength);
    return status != KT_OK ? ErrorFilter(status, "Unable to get data information") : KT_OK;
}

// The names of the ini file's sections, in file order, whose key
// AddressLineCount is above 0 (sections fall back to "KTDefault").
StatusCode InstanceLayouts(const char *iniFile, kt::Vector<kt::String> *layouts) {
    // The destructor closes the environment on each way out of the function, the early return
    // after a failed open included.
    struct IniHolder {
        IniEnv env{};
        ~IniHolder() { KTIniCloseEx(&env); }
    } ini;
    const StatusCode status = KTIniOpenEx(&ini.env, iniFile);
    if (status != KT_OK) return _ErrorSignal(status, "Cannot count layouts, invalid configuration file", 0);
    return kt::NoMemoryStatus([&] {
        kt::Vector<kt::String> sections;
        char name[kInstanceSectionSize];
        // The argument 1 starts the walk over the sections and 0 continues it, until the call
        // returns 0. All names are gathered before the first key is read, so the lookups below
        // cannot disturb the walk through the same environment.
        for (int more = KTIniGetSectionEx(&ini.env, 1, name, sizeof name); more != 0;
             more = KTIniGetSectionEx(&ini.env, 0, name, sizeof name)) {
            sections.emplace_back(name);
        }
        for (const kt::String &section : sections) {
            // The default 0 drops a section for which no count is found. With AddressLineCount=5
            // in KTDefault, a section without the key is listed; with 0 in the section itself it
            // is not.
            if (KTIniGetLongEx(&ini.env, section.c_str(), kInstanceLineCountKey, 0) > 0) layouts->push_back(section);
        }
    }, "Cannot count layouts");
}

}  // namespace
}  // namespace kt::batch

using namespace kt::batch;

extern "C" {

// The country is checked before the handle here, so a call with both wrong reports
// KT_ERR_BATCH_BAD_COUNTRY, while BatchGX_LayoutLineElements reports the bad handle for the same
// input.
KT_API StatusCode BatchGX_LayoutLineCount(int iHandle, const char *psCountry, int *piCount) {
    if (piCount != nullptr) *piCount = 0;
    const char *detail = "Unable to count layout lines";
    const InstanceCountryTexts texts = {"Cannot count layout lines, bad handle supplied",
                                        "Cannot count layout lines, bad country code supplied",
                                        "Cannot count layout lines, bad country code supplied"};
    const TokCountry row = TOKIsoVal(psCountry);
    if (!InstanceHasDataSet(row)) return ErrorFilter(_ErrorSignal(KT_ERR_BATCH_BAD_COUNTRY, texts.badCountry, 1), detail);
    if (g_batchTable == nullptr) return ErrorFilter(_ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, texts.badHandle, 1), detail);
    StatusCode status = KT_OK;
    {
        TableLock lock(*g_batchTable);
        const BatchCountry *country = InstanceCountry(iHandle, row, texts, &status);
        // A null piCount is accepted: the call then serves only to check the handle and the
        // country.
        if (country != nullptr && piCount != nullptr) *piCount = static_cast<int>(country->lines.size());
    }
    return status != KT_OK ? ErrorFilter(status, detail) : KT_OK;
}

KT_API StatusCode BatchGX_LayoutLineElements(int iHandle, const char *psCountry, int iLine, char *psBuffer,
                                             int iLength, uint64_t *pqwLineType) {
    if (pqwLineType != nullptr) *pqwLineType = 0;
    InstanceCopy(psBuffer, iLength, "");
    const char *detail = "Unable to obtain layout line elements";
    const InstanceCountryTexts texts = {"Cannot get elements, bad handle supplied",
                                        "Cannot get elements, invlid country supplied",
                                        "Cannot get elements, country has not been opened"};
    if (g_batchTable == nullptr) return ErrorFilter(_ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, texts.badHandle, 1), detail);
    StatusCode status = KT_OK;
    {
        TableLock lock(*g_batchTable);
        const BatchCountry *country = InstanceCountry(iHandle, TOKIsoVal(psCountry), texts, &status);
        if (country != nullptr) {
            // Lines count from 0, so a layout for which BatchGX_LayoutLineCount gives 5 accepts 0
            // to 4.
            if (iLine < 0 || static_cast<size_t>(iLine) >= country->lines.size()) {
                status = _ErrorSignal(KT_ERR_BATCH_LINE_RANGE, "Cannot get elements, index invalid", 1);
            } else {
                InstanceCopy(psBuffer, iLength, country->lines[iLine].label);
                // Open refuses line types above 3, so the value is 0 to 3. As 0 is also what a
                // refused call leaves, only the status tells the two apart.
                if (pqwLineType != nullptr) *pqwLineType = country->lines[iLine].type;
            }
        }
    }
    return status != KT_OK ? ErrorFilter(status, detail) : KT_OK;
}

KT_API StatusCode BatchGX_CountryCount(int iHandle, int *piCount) {
    if (piCount != nullptr) *piCount = 0;
    StatusCode status = KT_OK;
    if (!InstanceHandleOk(iHandle)) {
        status = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot count countries, bad handle supplied", 1);
    } else {
        TableLock lock(*g_batchTable);
        const BatchInstance &instance = g_batchTable->instances[iHandle];
        // Asked under the lock, since another thread may open or close the instance after the
        // handle test above.
        if (!instance.IsOpen()) {
            status = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot count countries, bad handle supplied", 1);
        } else if (piCount != nullptr) {
            // Records sit at their data id, with gaps between them, so the whole array is scanned.
            // The sum builds up in the caller's variable, which was set to 0 on entry.
            for (const BatchCountry &country : instance.countries) *piCount += country.initialised ? 1 : 0;
        }
    }
    return status != KT_OK ? ErrorFilter(status, "Unable to count countries") : KT_OK;
}

// iIndex numbers the opened countries from 0 in data id order, not in the order of CountryBase;
// valid values run up to the count of BatchGX_CountryCount less one.
KT_API StatusCode BatchGX_GetCountry(int iHandle, int iIndex, char *psIsoCode, char *psText, int iLength) {
    if (psIsoCode != nullptr) psIsoCode[0] = '\0';
    InstanceCopy(psText, iLength, "");
    StatusCode status = KT_OK;
    if (!InstanceHandleOk(iHandle)) {
        status = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot get country info, bad handle supplied", 1);
    } else {
        TableLock lock(*g_batchTable);
        const BatchInstance &instance = g_batchTable->instances[iHandle];
        if (!instance.IsOpen()) {
            status = _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot get country info, bad handle supplied", 1);
        } else {
            int seen = 0;
            // kCountryCount is one past the last data id and stands for "not found".
            uint32_t found = static_cast<uint32_t>(kCountryCount);
            // A negative iIndex keeps the loop from running at all, so it ends in the same refusal
            // as an index that is too high.
            for (uint32_t id = 0; id < static_cast<uint32_t>(kCountryCount) && iIndex >= 0; ++id) {
                if (!instance.countries[id].initialised) continue;
                // With data ids 3, 7 and 12 opened and iIndex 1, id 3 compares 0 and raises seen
                // to 1, then id 7 matches and is taken.
                if (seen++ == iIndex) {
                    found = id;
                    break;
                }
            }
            if (found == static_cast<uint32_t>(kCountryCount)) {
                status = _ErrorSignal(KT_ERR_BATCH_COUNTRY_INDEX, "Cannot get country info, invalid index supplied", 1);
            } else {
                if (psIsoCode != nullptr) KTStrCpyMax(psIsoCode, TOKDataIdStr(found) != nullptr ? TOKDataIdStr(found) : "", kInstanceIsoSize);
                // This is the data set's own version for the USA too; only InstanceDataInfo asks
                // the server for the USPS one.
                InstanceCopy(psText, iLength, instance.countries[found].version);
            }
        }
    }
    return status != KT_OK ? ErrorFilter(status, "Unable to get country information") : KT_OK;
}

KT_API StatusCode BatchGX_DataInfo(int iHandle, const char *psCountry, char *psText, int iTextLength,
                                   char *psCopyright, int iCopyrightLength) {
    return InstanceDataInfo(iHandle, psCountry, psText, iTextLength, psCopyright, iCopyrightLength,
                            {"Cannot get data info, bad handle supplied",
                             "Cannot obtain data info, invalid country supplied",
                             "Cannot obtain data info, country has not been opened"});
}

// Does the same as BatchGX_DataInfo; only the wording of the bad handle message differs.
KT_API StatusCode BatchGX_DataSetInfo(int iHandle, const char *psCountry, char *psText, int iTextLength,
                                      char *psCopyright, int iCopyrightLength) {
    return InstanceDataInfo(iHandle, psCountry, psText, iTextLength, psCopyright, iCopyrightLength,
                            {"Cannot obtain data info, bad handle supplied",
                             "Cannot obtain data info, invalid country supplied",
                             "Cannot obtain data info, country has not been opened"});
}

// Works from the file alone: it needs no open instance and takes no table lock.
KT_API StatusCode BatchGX_LayoutCount(const char *psIniFile, int *piCount) {
    if (piCount != nullptr) *piCount = 0;
    kt::Vector<kt::String> layouts;
    const StatusCode status = InstanceLayouts(psIniFile, &layouts);
    if (status != KT_OK) return ErrorFilter(status, "Unable to count layouts");
    if (piCount != nullptr) *piCount = static_cast<int>(layouts.size());
    return KT_OK;
}

// Opens the file and builds the list anew on each call, so an index matches an earlier
// BatchGX_LayoutCount only while the file stays unchanged.
KT_API StatusCode BatchGX_GetLayout(const char *psIniFile, int iIndex, char *psBuffer, int iLength) {
    InstanceCopy(psBuffer, iLength, "");
    kt::Vector<kt::String> layouts;
    StatusCode status = InstanceLayouts(psIniFile, &layouts);
    if (status == KT_OK) {
        if (iIndex < 0 || static_cast<size_t>(iIndex) >= layouts.size()) {
            status = _ErrorSignal(KT_ERR_BATCH_LAYOUT_INDEX, "Cannot get layout, invalid index supplied", 1);
        } else {
            char name[kInstanceSectionSize];
            KTStrCpyMax(name, layouts[iIndex].c_str(), sizeof name);
            InstanceCopy(psBuffer, iLength, name);
        }
    }
    return status != KT_OK ? ErrorFilter(status, "Unable to get layout information") : KT_OK;
}

}  // extern "C"
