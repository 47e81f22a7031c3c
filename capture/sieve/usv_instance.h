// The drill-down client's records: the instance kept from OpenEngine to
// CloseEngine, its stack of result entries (one per reply of the glue, or
// made locally) and their match blocks, and the functions shared by the
// client's files.
//
// Field order follows the trace dump. The client runs in the caller's
// thread and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_engine_protocol.h"
#include "kt_sieve_glue.h"  // the messages exchanged with the drill-down glue
#include "kt_uf_sieve.h"

struct CommsConnection;
struct CountryData;
struct LLD;

namespace kt::capture::sieve {

// wStage of the instance and of an entry.
inline constexpr uint32_t kUsvStageNone = 255;  // no search
inline constexpr uint32_t kUsvStageOne = 0;     // the stage-one keys
inline constexpr uint32_t kUsvStageTwo = 1;     // the entries below a key

inline constexpr uint64_t kUsvDefaultThreshold = 25;
inline constexpr uint64_t kUsvThresholdLower = 5;
inline constexpr uint64_t kUsvThresholdUpper = 2500;
inline constexpr uint64_t kUsvNoOffset = 0xFFFFFFFFull;         // dwOffset: no block
inline constexpr uint64_t kUsvStage2Merged = 0x2040000ull;      // dwStage2Exists of merged mode
inline constexpr uint64_t kUsvStage2DummyPOBox = 0x4ull;        // PO boxes as a dummy entry
inline constexpr uint64_t kUsvStage2MergedWarning = 0x200ull;   // -4339 over -4316 in merged mode
inline constexpr uint64_t kUsvCompatibilityMerged = 0x1000000ull;
inline constexpr uint64_t kUsvStartupInfoWhenEmpty = 0x2ull;    // dwStartupFlags
inline constexpr uint64_t kUsvEntryAbandoned = 0x20000ull;      // SieveResultEntry::dwFlags
inline constexpr uint32_t kUsvLibraryControl = 1;               // owner of the client's step levels
inline constexpr size_t kUsvUnusedSize = 164;
inline constexpr size_t kUsvRangeSize = 12;
inline constexpr int32_t kUsvInitialStackSize = 8;

// Texts of resource module "UFSVText".
inline constexpr uint32_t kUsvTextNoStreet = 0;
inline constexpr uint32_t kUsvTextStage1Prompt = 2;
inline constexpr uint32_t kUsvTextStreetPrompt = 3;
inline constexpr uint32_t kUsvTextOrgPrompt = 4;
inline constexpr uint32_t kUsvTextPOBoxPrompt = 5;
inline constexpr uint32_t kUsvTextMergedPrompt = 6;          // 6 to 8 by the open answer
inline constexpr uint32_t kUsvTextMergedNoOrgsPrompt = 7;
inline constexpr uint32_t kUsvTextMergedNoPOBoxesPrompt = 8;
inline constexpr uint32_t kUsvTextFirstModeLabel = 9;        // 9 to 14
inline constexpr uint32_t kUsvTextThresholdLabel = 15;
inline constexpr uint32_t kUsvTextEngineName = 16;

// One matched element of a step reply.
struct SieveMatchedElement {
    uint32_t dwObjectCode;
    uint32_t dwLevel;
    uint32_t dwItem;
};

// One result of a reply. Owns ptData and both reference arrays (kernel
// allocator, freed when its entry is popped).
struct SieveMatchBlock {
    uint64_t dwFlags;                  // KT_UF_ITEM_*
    char sPicklist[KT_UF_TEXT_SIZE];
    uint64_t dwDataPointers;           // references held
    LLD *ptData;                       // or nullptr
    uint64_t *pdwDataObject;           // the references' first values
    uint64_t *pdwDataSecond;           // their second values; stage-one blocks only
    char sRangeMatch[kUsvRangeSize];
    uint32_t wScore;
};

// One level of the result stack. Owns ptMatchBlock and ptMatchedAtSV1.
struct SieveResultEntry {
    uint32_t wStage;
    int32_t iStep;                     // result stack index of the entry stepped from
    uint64_t dwSteppedFrom;            // block index in that entry
    uint64_t dwMode;                   // dwInternalMode when made
    SieveMatchBlock *ptMatchBlock;
    uint64_t dwFlags;                  // 0 or kUsvEntryAbandoned
    uint64_t dwMatchCount;
    uint64_t dwActualMatches;
    uint64_t dwThreshold;
    uint32_t bFakedStepIn;
    char sSearch[KT_UF_TEXT_SIZE];
    char sUnused[kUsvUnusedSize];
    SieveMatchedElement *ptMatchedAtSV1;
    uint32_t dwMatchedAtSV1Count;
};

// GetOptions' two records with the texts they point to.
struct SieveOptionStore {
    kt::String groups[2];
    kt::String labels[8];             // search mode labels in slots 0-5, threshold label in 7
    const char *modeLabels[8] = {};
    const char *thresholdLabels[1] = {};
    UFEngineOption records[2] = {};
};

}  // namespace kt::capture::sieve

// The client's instance; made zeroed by OpenEngine and owned by the client.
struct SieveClientInstance {
    CommsConnection *hComms = nullptr;
    char sCountryCode[8] = {};
    uint64_t dwCountryFlags = 0;       // open answer: KT_USV_COUNTRY_*
    uint64_t dwStartupFlags = 0;
    uint64_t dwCompatibilityMode = 0;
    CountryData *hCDF = nullptr;
    uint32_t wStage = kt::capture::sieve::kUsvStageNone;
    UFCallUserCallbackFn pfnCallUserCallback = nullptr;
    UFRelinquishCallbackFn pfnRelinquishCallback = nullptr;
    void *pvCallbackContext = nullptr;
    kt::Vector<kt::String> prompts;  // texts of the last GetPrompt
    kt::Vector<char *> promptLines;   // their pointers as handed out
    kt::Vector<uint64_t> promptSizes;
    StepLevelHead *ptStepLevelHead = nullptr;  // the session's, shared with the framework
    uint64_t dwThreshold = kt::capture::sieve::kUsvDefaultThreshold;
    kt::capture::sieve::SieveResultEntry *ptResultStack = nullptr;  // kernel allocator
    int32_t iRefStack = -1;
    int32_t iRefAlloc = 0;
    // The text of the request being made or last made: psSearch points at
    // searchText, the instance's own copy, so that it stays readable after
    // the caller's text or a temporary is gone (the trace dumps read it).
    const char *psSearch = nullptr;
    kt::String searchText;
    uint64_t dwOffset = kt::capture::sieve::kUsvNoOffset;
    int32_t iStep = 0;
    uint64_t dwMode = KT_USV_MODE_MERGED;
    uint64_t dwInternalMode = KT_USV_MODE_MERGED;
    uint64_t dwStage2Exists = kt::capture::sieve::kUsvStage2Merged;
    kt::UniquePtr<kt::capture::sieve::SieveOptionStore> ptOption;
    uint64_t dwOptionCount = 0;
    // The address record GetResultData hands out: the framework's own type,
    // as the framework and the host read it whole.
    AddressRecord tAddress = {};
    int32_t eCode = 0;
    uint32_t bHandling = 1;
    uint32_t bInfoInPicklists = 0;
    uint32_t bCancelled = 0;
};

namespace kt::capture::sieve {

// ---- Open, options, prompts, settings, texts (usv_open.cpp, usv_options.cpp,
// usv_prompt.cpp, usv_texts.cpp) ----
StatusCode OpenEngine(UFEngineOpenRequest *request);
StatusCode CloseEngine(SieveClientInstance &instance);
StatusCode EngineInfo(UFEngineInfoRequest *request);
StatusCode GetPrompt(SieveClientInstance &instance, UFEnginePromptRequest *request);
StatusCode GetOptions(SieveClientInstance &instance, UFEngineOptionsRequest *request);
StatusCode SetOption(SieveClientInstance &instance, UFEngineSetOptionRequest *request);
StatusCode GetSettings(SieveClientInstance &instance, UFEngineSettingsRequest *request);
StatusCode SetSettings(SieveClientInstance &instance, UFEngineSettingsRequest *request);

// Registers the client with the kernel and opens its text module and its
// error-text and error-level providers (once per process).
void RegisterSieveClient();
// Text n of module "UFSVText", empty when missing.
kt::String SieveText(uint32_t n);

// ---- Search, navigation, replies (the result files) ----
StatusCode Search(SieveClientInstance &instance, UFEngineSearchRequest *request);
StatusCode EndSearch(SieveClientInstance &instance);
StatusCode ResultCount(SieveClientInstance &instance, UFEngineCountReply *reply);
StatusCode GetResult(SieveClientInstance &instance, UFEngineResultReply *reply);
StatusCode StepIn(SieveClientInstance &instance, UFEngineStepInRequest *request);
StatusCode StepOut(SieveClientInstance &instance);
StatusCode Refine(SieveClientInstance &instance, UFEngineRefineRequest *request);
StatusCode GetResultData(SieveClientInstance &instance, UFEngineResultDataRequest *request);
StatusCode StepInToData(SieveClientInstance &instance, UFEngineStepInToDataRequest *request);
StatusCode GetMode(SieveClientInstance &instance, UFEngineModeRequest *request);
// Pops every result entry and frees the stack array (CloseEngine).
void FreeResultStack(SieveClientInstance &instance);

}  // namespace kt::capture::sieve
