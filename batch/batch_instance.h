// The batch engine's records: the process-wide handle table, its instances
// (one open batch configuration each), their search slots with the
// per-data-set capture sessions, and the helpers that the start-up, the
// instance functions and the search share. Builds on the kernel (ini,
// locks, lists, tracing), the tokeniser's country table and the capture
// session entry VODIZED; nothing here is exported.
#ifndef KT_BATCH_INSTANCE_H
#define KT_BATCH_INSTANCE_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_batch.h"
#include "kt_capture.h"
#include "kt_country_spot.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_thread.h"
#include "kt_tokeniser.h"

namespace kt::batch {

constexpr int kInstanceCount = KT_BATCH_INSTANCES;
constexpr int kSlotCount = KT_BATCH_SLOTS;
constexpr int kCountryCount = static_cast<int>(KT_TOK_COUNTRY_ROWS);  // one per data id
constexpr int kRetainedLineCount = 32;
constexpr int kRetainedLineSize = 96;
constexpr int kLayoutLabelSize = 128;
constexpr int kServerAddressSize = 256;
constexpr const char *kLocalServer = "KTLOCAL:";
constexpr const char *kDefaultSection = "KTDefault";
constexpr const char *kMainIniName = "ktfarol";

// The ini environments of an instance or of a slot. Each is marked open
// before the attempt, so that one that failed is not tried again.
struct BatchEnvironments {
    IniEnv main{};
    bool mainOpen = false;
    bool mainMissing = false;  // session mode: "ktfarol" could not be opened
    IniEnv session{};
    bool sessionOpen = false;
};

// One unmatched input line's details as the engine gives them.
struct UnusedDetail {
    uint64_t completeness = 0;
    uint64_t type = 0;
    uint64_t position = 0;
    uint32_t careOf = 0;
    uint32_t premiseSuffix = 0;
};

// One Overlay formatting detail of a match.
struct OverlayDetail {
    const char *text = nullptr;
    uint32_t value = 0;
};

// What a search leaves for the accessors. Text pointers belong to the
// slot's capture session and are valid until the search ends; the vectors
// are the slot's own. Reset as a whole by `results = SlotResults{}`.
struct SlotResults {
    uint64_t resultCount = 0;
    char **formattedLines = nullptr;
    uint64_t formattedLineCount = 0;
    kt::Vector<const char *> unusedTexts;
    kt::Vector<UnusedDetail> unusedDetails;
    bool retained = false;
    char retainedLines[kRetainedLineCount][kRetainedLineSize] = {};
    uint64_t retainedCount = 0;
    char matchType = 0;
    int32_t confidence = 0;
    uint64_t postcodeAction = 0;
    uint64_t addressAction = 0;
    uint64_t genericInfo = 0;
    uint64_t countryInfo = 0;
    uint64_t extraCountryInfo = 0;
    const char *postcode = nullptr;
    const char *uspsMatchCode = nullptr;
    const char *uspsBarcode = nullptr;
    const char *cassCodes[4] = {};
    int32_t cassFlag = 0;
    const char *cassTexts[2] = {};
    const char *cassFurtherText = nullptr;  // match information id 19
    int32_t cassFurtherValue = 0;           // match information id 20
    const char *dataPositionText = nullptr;
    uint64_t dataPosition = 0;
    kt::Vector<OverlayDetail> overlayDetails;
};

// One search of an instance. active: the handle is issued and not ended;
// busy: one thread works on the slot (only that thread touches the rest).
// The environments, spotter and sessions outlive the searches; only Close
// releases them.
struct SearchSlot {
    bool active = false;
    bool busy = false;
    void *sessions[kCountryCount] = {};  // capture session (VODIZED instance) per data id
    TokCountry chosen{};                 // the country the last search ran against
    BatchEnvironments env;
    CountrySpotter *spotter = nullptr;
    SlotResults results;
};

// What an instance knows of one of its countries (by data id).
struct LayoutLine {
    char label[kLayoutLabelSize] = {};
    uint64_t type = 0;  // 0 to 3
};
struct BatchCountry {
    bool initialised = false;
    char name[1024] = {};
    char copyright[1024] = {};
    char version[256] = {};
    kt::Vector<LayoutLine> lines;
};

// One open batch configuration.
struct BatchInstance {
    bool inUse = false;
    // Taken by an Open that is still filling it, outside the table lock
    // (its capture sessions wait on servers): not open to other calls yet.
    bool opening = false;
    char iniFile[256] = {};
    char layoutSection[80] = {};
    uint64_t flags = 0;
    char serverAddress[kServerAddressSize] = {};  // for the USPS data information
    BatchEnvironments env;
    SearchSlot slots[kSlotCount];
    BatchCountry countries[kCountryCount];
    std::atomic<bool> countrySpot{false};  // cleared for good by a search that cannot make a spotter
    bool countryRevert = false;
    bool spotForeignCities = false;
    TokCountry baseCountry{};  // {0, "", 1} until a code of CountryBase with an EngineCountry
    bool certification = false;

    bool IsOpen() const { return inUse && !opening; }
    bool SessionMode() const { return (flags & KT_BATCH_OPEN_SESSION) != 0; }
    bool ForcedUsa() const { return SessionMode() && (flags & KT_BATCH_OPEN_FORCED_USA) != 0; }
};

// The configured server addresses and the rotation over them. The index is
// read and advanced under the rotation's own lock, so that sessions opened
// by searches at once (outside the table lock) are spread evenly.
struct ServerRotation {
    HLIST list = nullptr;  // unsorted strings in configuration order
    uint64_t index = 0;
    RecursiveLock lock{};
};

// The process-wide table; `g_batchTable` is null while not started.
struct BatchHandleTable {
    RecursiveLock lock{};  // in-use flags of instances, active/busy of slots
    BatchInstance instances[kInstanceCount];
    ServerRotation servers;
};

extern BatchHandleTable *g_batchTable;
extern std::atomic<bool> g_uspsAvailable;  // the USPS component reported data at start-up
extern std::atomic<uint64_t> g_countriesKnown;  // 17, or 18 with USPS data

// Holds the table lock for its scope.
class TableLock {
public:
    explicit TableLock(BatchHandleTable &table) : lock_(table.lock) { _LockGrab(&lock_); }
    ~TableLock() { _LockRelease(&lock_); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

private:
    RecursiveLock &lock_;
};

// The batch status of a failure: tokeniser and framework codes become batch
// codes; the result is signalled with the detail (level 0) and returned.
StatusCode ErrorFilter(StatusCode status, const char *detail);

// Copies the address at the rotation index ("KTLOCAL:" when the list is
// missing) into the buffer; with `advance`, moves the index on by one,
// back to 0 after the last address. A missing entry gives the list's status.
StatusCode ServerAddress(ServerRotation &servers, char *buffer, size_t size, bool advance);

// Opens the slot's environments once (normal mode: the ini file; session
// mode: the session file, or the empty forced USA configuration, then
// "ktfarol", whose absence sets mainMissing). `sessionText` is the detail
// signalled when the session file cannot be opened.
StatusCode PrepareSlotEnvironments(BatchInstance &instance, SearchSlot &slot, const char *sessionText);
// Opens an instance's or a slot's environments once each: normal mode the
// ini file; session mode the session file (in the forced USA configuration
// an empty environment holding forcedKey=forcedValue in the layout
// section), then "ktfarol", whose absence only sets mainMissing.
StatusCode OpenEnvironments(BatchEnvironments &env, const BatchInstance &instance, const char *forcedKey,
                            const char *forcedValue, const char *sessionText);
// Closes what is open and clears the record.
void CloseEnvironments(BatchEnvironments &env);
// Closes the capture session (VODIZED Close) when there is one and
// forgets it; the status of the Close.
StatusCode CloseSession(void *&session);
// The slot's settings environment and its second (layout) environment.
HINI SlotSettingsIni(SearchSlot &slot);
HINI SlotSecondIni(SearchSlot &slot);
// Creates the slot's country spotter when it has none; a failure is
// signalled with `failText` (level 0) and returned.
StatusCode CreateSlotSpotter(BatchInstance &instance, SearchSlot &slot, const char *failText);
// Opens (or re-opens) the capture session of one country in one slot,
// selects its data set, layout and engine 4. A session whose set-up fails
// after its Open is closed and forgotten.
StatusCode OpenCountrySession(BatchInstance &instance, int slotIndex, const TokCountry &row, uint32_t engineCountry);
// Runs one VODIZED operation on the block (size, version and function
// written here) and gives its status.
StatusCode CallSession(void *session, UFRequest &header, uint64_t size, uint32_t version, uint32_t function);

// Takes the first slot of an open instance that is neither active nor busy,
// marking it active and busy, under the table lock. Gives its search
// handle; -1 and -8611 "Cannot clean, bad instance handle" for an instance
// not open, -1 and -8605 "Cannot search, no available handles" when all
// slots are taken (both signalled, level 1).
StatusCode TakeSearchSlot(int instanceHandle, int *searchHandle);
// Clears the busy flag of a slot, under the table lock.
void ReleaseSearchSlot(int searchHandle);
// The instance and slot of a search handle (0 to 255).
inline BatchInstance &InstanceOf(int searchHandle) { return g_batchTable->instances[searchHandle / kSlotCount]; }
inline SearchSlot &SlotOf(int searchHandle) {
    return g_batchTable->instances[searchHandle / kSlotCount].slots[searchHandle % kSlotCount];
}

// The USPS version and date of the server at the address, "version -
// date", cut to the buffer. Nothing for a length of 0 or less.
StatusCode GetUSPSDataInfo(const char *serverAddress, char *text, int length);

// Keeps the comma-separated fields of the search text as the slot's
// formatted lines (at most `lineCount`, at most 32).
void RetainInputAddress(SearchSlot &slot, const char *text, uint64_t lineCount);

// Answers 1 (carry on) to every progress question of a capture session.
int BatchUserCallback(void *userData, uint32_t code, const char *text, uint32_t value);

}  // namespace kt::batch
#endif
