// The housekeeping engine's server instance and the operations its codes
// share: the server configuration file, data-file ini blocks, the results an
// instance hands out, and the data set locator and readers.
#pragma once

#include <string_view>

#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_ini.h"

// Server form of a housekeeping instance.
struct HouseInstance {
    IniEnv *ptDataFileIni;        // ini block of the data file read last with option 0x10
    char sDataFileName[256];      // the name under which it was loaded
    uint32_t dwResultCount;
    char **ppsResults;            // owned strings handed out by codes 0, 2, 3, 4
    DataSetRecord *ptDataSet;     // current data set object
    DataSetInfo tInfo;            // current description
    int32_t *apiLimits[3];        // instance limits of the last country list
    DataFileDetails tDetails;     // current file details
};

namespace kt::house {

// The buffer in which the engine reads one line of a key's value (the value
// or one continuation line): at most 255 characters.
constexpr size_t kIniLineSize = 256;

// Lock flags of OpenServerConfiguration.
constexpr uint32_t kLockValue = 1;  // desired value of Locked
constexpr uint32_t kLockOperation = 2;
constexpr uint32_t kLockForce = 4;

// ---- Engine (house_engine.cpp, house_server_config.cpp, house_results.cpp)
// Opens "ktxserve.ini" from the program directory, else from the directory
// named by KTXSERVE (home directory when unset), optionally rewriting
// Locked. *env receives a new environment the caller closes and frees with
// CloseServerConfiguration (also on failure); name (256 characters) the
// file's name.
StatusCode OpenServerConfiguration(IniEnv **env, char *name, uint32_t lockFlags);
void CloseServerConfiguration(IniEnv **env);
// Serialises the rewrites of the server configuration file in the process:
// each reads the file, changes it and saves it whole, and two at once would
// lose the change of the one that saved first. Held for the scope (the
// lock is recursive); nothing is held while the engine does not run.
class ConfigurationWriteScope {
public:
    ConfigurationWriteScope();
    ~ConfigurationWriteScope();
    ConfigurationWriteScope(const ConfigurationWriteScope &) = delete;
    ConfigurationWriteScope &operator=(const ConfigurationWriteScope &) = delete;

private:
    bool held_;
};
// Holds the server configuration opened through it (OpenServerConfiguration)
// and closes it on every path out of the scope, also when an exception
// unwinds it.
class ServerConfigurationScope {
public:
    ServerConfigurationScope() = default;
    ~ServerConfigurationScope() { CloseServerConfiguration(&env_); }
    ServerConfigurationScope(const ServerConfigurationScope &) = delete;
    ServerConfigurationScope &operator=(const ServerConfigurationScope &) = delete;
    // As OpenServerConfiguration, the configuration kept until the scope ends.
    StatusCode Open(char *name, uint32_t lockFlags) { return OpenServerConfiguration(&env_, name, lockFlags); }
    IniEnv *Env() const { return env_; }

private:
    IniEnv *env_ = nullptr;
};
// Loads the tail ini block of the named data file into the instance (kept
// while the same name is asked again).
StatusCode LoadDataFileIni(HouseInstance *instance, const char *name);
// Frees the instance's result strings and instance limits.
void ClearResults(HouseInstance *instance);
// Appends an owned copy of text to the instance's results; -1001 (raised
// with detail) when it cannot be allocated.
StatusCode AddResult(HouseInstance *instance, std::string_view text, const char *failureDetail);
// Makes and frees server instances as codes 6 and 5 do.
StatusCode PrepareInstance(HouseInstance **out);
void DestroyInstance(HouseInstance *instance);
// Calls the external data module of that name with the environment; -1010
// when none is registered.
StatusCode CallExternalModule(const char *name, HINI env);
// Runs one KTHouseAccess code on an instance with the given version,
// filling a request from the fields given (helper for internal callers).
StatusCode ReadIniList(HouseInstance *instance, const char *section, const char *key, uint32_t *count,
                       char ***values);
StatusCode WriteIniList(HouseInstance *instance, const char *section, const char *key, uint32_t count,
                        const char *const *values);

// ---- Ini keys (house_read_ini.cpp, house_write_ini.cpp) ----------------
// The request fields of codes 0 (read one key) and 1 (write one): the data
// file's name (code 0 with KT_HOUSE_OPT_DATA_FILE), the section, the key
// prefix, the key, the options, and the count and values (given out by
// code 0, taken by code 1).
namespace ini_key_field {
constexpr int kFileName = 0;
constexpr int kSection = 1;
constexpr int kPrefix = 2;
constexpr int kKey = 3;
constexpr int kOptions = 4;
constexpr int kCount = 5;
constexpr int kValues = 6;
}  // namespace ini_key_field

// A text field of a request.
inline const char *RequestText(const HouseRequest *request, int field) {
    return reinterpret_cast<const char *>(request->aSlot[field]);
}
// The section of a request of code 0 or 1: gsIniSection when it names none.
inline const char *RequestIniSection(const HouseRequest *request) {
    const char *section = RequestText(request, ini_key_field::kSection);
    return section == nullptr || section[0] == '\0' ? gsIniSection : section;
}

// ---- Data sets (house_locate.cpp, house_describe.cpp) -------------------
// Locates a data set from a data reference (data id, or a whole installed
// entry "id,label,directory").
void LocateDataSet(std::string_view reference, DataFileDetails *details);
// Confines a data reference that comes from a remote peer: its directory
// part must be relative, without "..", and not begin with '!' or '$'.
// 0, or KT_ERR_HOUSE_REFUSED.
StatusCode CheckDataReference(std::string_view reference);
StatusCode OpenDataFileSpec(const DataFileDetails *details, DataSetRecord **dataSet, const char *name,
                            uint64_t kind, HINI env);
StatusCode ReadDataFileDescription(DataSetRecord **dataSet, DataFileDescription *description,
                                   const DataFileDetails *details, const char *name, uint64_t kind, HINI env);
StatusCode ReadDataSetInfo(HouseInstance *instance, DataSetRecord **dataSet, DataSetInfo *info,
                           DataFileDetails *details);

}  // namespace kt::house
