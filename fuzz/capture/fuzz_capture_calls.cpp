// Drives random sequences of capture calls through VODIZED, as a host
// would, against each engine that serves the GBR sample set
// (support/datasets/engine_gbr_set.h): Search, Refine, StepIn, StepOut, Count,
// Item, ItemText, Address with Format, DataRef, moniker save and restore,
// SetEngine and EndSearch, with entry indexes in and out of range and texts
// from a table of address fragments or from the input. The record of the
// last Address is formatted again after any later calls (a new search,
// EndSearch, another engine); SetEngine also follows a StepIn directly; the
// session is closed and opened again, and its old handle used once more.
// Nothing is checked of the answers but that every call leaves a status in
// its block and that a closed handle answers -4331; each input ends with
// EndSearch and Close, so that a session leaves nothing behind
// (LeakSanitizer).
//
// Made once per process: the GBR set with its installation files
// (support/datasets/gbr_installation.h) written into a temporary directory (removed
// at exit), which becomes the program and data directory, and one session
// kept open on GBR so that the in-process server and the data set stay up
// between inputs.
//
// Input: byte 0 chooses the engine (its index in the engine list; past the
// list sometimes), then operations, each an opcode byte and its argument
// bytes (see RunOperation), at most kCallsMaxOperations of them.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_sample_set.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_capture.h"
#include "kt_capture_records.h"
#include "kt_general.h"
#include "kt_single_line.h"

namespace fuzz_capture_calls {

using kt::fuzz::Check;

constexpr size_t kCallsMaxOperations = 24;
// A status no call leaves: each call must overwrite it.
constexpr int32_t kCallsUnset = 0x7eadbeef;

char gCallsDirectory[kt::fuzz::kTempPatternSize];
bool gCallsDirectoryMade = false;
void *gCallsKeeper = nullptr;  // the session kept open between inputs

// Fragments of the set's addresses, near misses and odd texts.
const char *const kCallsTexts[] = {
    "10 DOWNING STREET, LONDON",
    "DOWNING",
    "HIGH STREET",
    "12 HIGH STREET LONDON",
    "12 HIGH ST",
    "LONDON",
    "SW1A 2AA",
    "E1 1AA",
    "N1 1AA",
    "NW3A 7JR",
    "HAMPSTEDA LANE",
    "5 DALSTON LANE EC8A 3AH",
    "LANERCOST ROAD, LONDON, SW2A 3DN",
    "LANE",
    "12",
    "5",
    "D",
    "",
    " , ,",
    "SW1A",
    "DOWNING STREET LONDON SW1A 2AA 10",
    "99 NOWHERE ROAD, ELSEWHERE",
    // As a type-ahead form sends them to the single-line engine.
    "10 DOWNI*",
    "10 DOWMI*",
    "LONDON, 10 DOW*",
    "SW1A 2A*",
    "1*",
    "12 HIGH STR*",
};
constexpr size_t kCallsTextCount = sizeof kCallsTexts / sizeof kCallsTexts[0];
// The most entries a type-ahead form asks for.
constexpr uint64_t kCallsMostEntries = 100;

// A zeroed block of the code, size and version for the session.
template <typename T>
T CallsBlock(void *session, uint32_t code, uint64_t size, uint32_t version = 1) {
    static_assert(sizeof(T) >= sizeof(UFRequest));
    T request{};
    auto *header = reinterpret_cast<UFRequest *>(&request);
    header->qwSize = size;
    header->dwVersion = version;
    header->dwFunction = code;
    header->pvInstance = session;
    header->iStatus = kCallsUnset;
    return request;
}

// VODIZED on the block; the call must answer with a status in it.
template <typename T>
StatusCode CallsRun(T &request) {
    auto *header = reinterpret_cast<UFRequest *>(&request);
    VODIZED(header);
    Check(header->iStatus != kCallsUnset);
    return static_cast<StatusCode>(header->iStatus);
}

// Open on the in-process server; the session, or null.
void *CallsOpen() {
    UFOpenRequest open = CallsBlock<UFOpenRequest>(nullptr, KT_UF_FN_OPEN, KT_UF_OPEN_SIZE, 6);
    open.psServerAddress = "KTLOCAL:";
    open.qwOpenValue = 1000;
    if (CallsRun(open) != KT_OK) return nullptr;
    return open.tHeader.pvInstance;
}

StatusCode CallsSetCountry(void *session) {
    char name[64] = "";
    UFSetCountryRequest country =
        CallsBlock<UFSetCountryRequest>(session, KT_UF_FN_SET_COUNTRY, KT_UF_SET_COUNTRY_SIZE, 7);
    country.psIdentifier = "GBR";
    country.psName = name;
    country.dwNameSize = sizeof name;
    return CallsRun(country);
}

void CallsClose(void *session) {
    UFRequest close = CallsBlock<UFRequest>(session, KT_UF_FN_CLOSE, sizeof(UFRequest));
    CallsRun(close);
}

// At exit: the kept session closed, then the directory removed.
void CallsEnd() {
    if (gCallsKeeper != nullptr) CallsClose(gCallsKeeper);
    gCallsKeeper = nullptr;
    kt::fuzz::RemoveSampleSet(gCallsDirectory, &gCallsDirectoryMade);
}

[[noreturn]] void CallsStopStart() {
    CallsEnd();
    std::abort();
}

// The GBR set and its installation in the temporary directory, made the
// program and data directory (the language file linked in beside them).
bool CallsWriteDataSet() {
    if (!kt::fuzz::WriteSampleSet(gCallsDirectory, &gCallsDirectoryMade)) return false;
    std::snprintf(gsProgDir, sizeof gsProgDir, "%s", gCallsDirectory);
    std::snprintf(gsDataDir, sizeof gsDataDir, "%s", gCallsDirectory);
    setenv("KTXSERVE", gCallsDirectory, 1);
    return true;
}

// The bytes of one input, read from the front; past the end every read
// gives 0.
class CallsInput {
public:
    CallsInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    // An entry index: mostly small (-4 to 11), sometimes far out of range.
    int64_t Entry() {
        const uint8_t b = Byte();
        if (b == 0xff) return INT64_MAX;
        if (b == 0xfe) return INT64_MIN;
        if (b == 0xfd) return 1000000;
        return static_cast<int64_t>(b % 16) - 4;
    }

    // A text: one of the table, or up to 63 bytes of the input itself.
    std::string Text() {
        const uint8_t b = Byte();
        if (b < 0xc0) return kCallsTexts[b % kCallsTextCount];
        size_t length = b - 0xc0u;
        if (length > size_ - at_) length = size_ - at_;
        std::string text(reinterpret_cast<const char *>(data_ + at_), length);
        at_ += length;
        return text.c_str();  // up to the first NUL, as a host's C string
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

class CallsSession {
public:
    explicit CallsSession(void *session) : session_(session) {}

    void *Session() const { return session_; }

    // Engines, then SetEngine of the index (which may lie past the list).
    void SetEngine(uint64_t index) {
        UFGetEnginesRequest engines = CallsBlock<UFGetEnginesRequest>(session_, KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE);
        CallsRun(engines);
        for (uint32_t n = 0; n < engines.dwCount && n < 8; ++n) {
            char name[64] = "";
            UFGetEngineRequest engine = CallsBlock<UFGetEngineRequest>(session_, KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
            engine.dwIndex = n;
            engine.psNameBuffer = name;
            engine.dwNameSize = sizeof name;
            CallsRun(engine);
        }
        UFSetEngineRequest set = CallsBlock<UFSetEngineRequest>(session_, KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE);
        set.qwIndex = index;
        CallsRun(set);
    }

    // One operation: the opcode byte, then its arguments.
    void RunOperation(CallsInput &input) {
        switch (input.Byte() % 20) {
            case 0:
            case 1: {  // Search: a text and the host's flags
                const std::string text = input.Text();
                const uint8_t flags = input.Byte();
                Search(text.c_str(), SearchFlags(flags), (flags & 0x80u) != 0 ? kCallsMostEntries : 0);
                break;
            }
            case 2: {  // Refine
                const std::string text = input.Text();
                UFRefineRequest refine = CallsBlock<UFRefineRequest>(session_, KT_UF_FN_REFINE, KT_UF_REFINE_SIZE);
                refine.psText = input.Byte() % 8 == 0 ? nullptr : text.c_str();
                CallsRun(refine);
                break;
            }
            case 3:
            case 4: {  // StepIn
                UFStepInRequest step = CallsBlock<UFStepInRequest>(session_, KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
                step.qwIndex = static_cast<uint64_t>(input.Entry());
                CallsRun(step);
                break;
            }
            case 5: {  // StepOut
                UFRequest out = CallsBlock<UFRequest>(session_, KT_UF_FN_STEP_OUT, sizeof(UFRequest));
                CallsRun(out);
                break;
            }
            case 6: {  // Count, keeping the moniker of the position
                char moniker[KT_UF_TEXT_SIZE * 4] = "";
                UFCountRequest count = CallsBlock<UFCountRequest>(session_, KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
                const bool withMoniker = input.Byte() % 2 == 0;
                count.psMoniker = withMoniker ? moniker : nullptr;
                count.dwMonikerSize = withMoniker ? sizeof moniker : 0;
                if (CallsRun(count) == KT_OK && withMoniker) Keep(moniker, sizeof moniker);
                break;
            }
            case 7: {  // Item, keeping the entry's moniker
                char text[KT_UF_TEXT_SIZE] = "";
                char moniker[KT_UF_TEXT_SIZE * 4] = "";
                UFItemRequest item = CallsBlock<UFItemRequest>(session_, KT_UF_FN_ITEM, KT_UF_ITEM_SIZE, 6);
                item.qwIndex = static_cast<uint64_t>(input.Entry());
                item.psText = text;
                item.dwTextSize = sizeof text;
                item.psMoniker = moniker;
                item.qwMonikerSize = sizeof moniker;
                if (CallsRun(item) == KT_OK) Keep(moniker, sizeof moniker);
                break;
            }
            case 8: {  // ItemText, into a buffer of any size up to its own
                char text[KT_UF_TEXT_SIZE] = "";
                UFItemTextRequest request =
                    CallsBlock<UFItemTextRequest>(session_, KT_UF_FN_ITEM_TEXT, KT_UF_ITEM_TEXT_SIZE);
                request.iIndex = input.Entry();
                request.psText = text;
                const uint8_t size = input.Byte();
                request.dwTextSize = size < 0x80 ? size % (sizeof text + 1) : sizeof text;
                CallsRun(request);
                break;
            }
            case 9:
            case 10: {  // Address, then Format of the record it gives
                const uint8_t mode = Address(input);
                if (record_ != nullptr) Format(record_, mode);
                break;
            }
            case 16:  // Address, the record kept for a later Format
                Address(input);
                break;
            case 17:  // Format of the last Address's record, after whatever came since
                Format(record_, input.Byte());
                break;
            case 18: {  // StepIn, then straight to another engine
                UFStepInRequest step = CallsBlock<UFStepInRequest>(session_, KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
                step.qwIndex = static_cast<uint64_t>(input.Entry());
                CallsRun(step);
                SetEngine(input.Byte() % 5);
                break;
            }
            case 19:  // Close, Open again, and the old handle once more
                Reopen(input);
                break;
            case 11: {  // Search on the moniker kept (or the input's text as one)
                const bool own = input.Byte() % 4 == 0 || moniker_.empty();
                const std::string text = own ? input.Text() : moniker_;
                Search(text.c_str(), KT_UF_SEARCH_MONIKER);
                break;
            }
            case 12: {  // DataRef
                UFDataRefRequest ref = CallsBlock<UFDataRefRequest>(session_, KT_UF_FN_DATA_REF, KT_UF_DATA_REF_SIZE);
                ref.iIndex = input.Entry();
                CallsRun(ref);
                break;
            }
            case 13: {  // Format of no record
                UFFormatRequest format = CallsBlock<UFFormatRequest>(session_, KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
                format.dwMode = input.Byte() % 3;
                CallsRun(format);
                break;
            }
            case 14:  // another engine
                SetEngine(input.Byte() % 5);
                break;
            default:  // EndSearch
                EndSearch();
                break;
        }
    }

    void EndSearch() {
        UFRequest end = CallsBlock<UFRequest>(session_, KT_UF_FN_END_SEARCH, sizeof(UFRequest));
        CallsRun(end);
    }

private:
    // The framework's flags and the single-line engine's best-only flag (its
    // expansion is the bit of KT_UF_SEARCH_NO_PREMISE); bit 7 of b asks for
    // at most a type-ahead form's 100 entries.
    static uint64_t SearchFlags(uint8_t b) {
        static constexpr uint64_t kFlags[] = {KT_UF_SEARCH_NO_PREMISE,     KT_UF_SEARCH_NO_TAB,
                                              KT_UF_SEARCH_UNMATCHED_TEXT, KT_UF_SEARCH_LAST_TERM,
                                              KT_UF_SEARCH_INFORMATION,    KT_UF_SEARCH_PARTIAL_ENTRY,
                                              KT_UF_FUZZY_BEST_ONLY};
        uint64_t flags = 0;
        for (size_t n = 0; n < sizeof kFlags / sizeof kFlags[0]; ++n)
            if ((b >> n) & 1u) flags |= kFlags[n];
        return flags;
    }

    // Address of an entry, final or not by the mode byte (given back); the
    // record, or none, kept for later Formats.
    uint8_t Address(CallsInput &input) {
        UFAddressRequest address = CallsBlock<UFAddressRequest>(session_, KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        address.iIndex = input.Entry();
        const uint8_t mode = input.Byte();
        address.dwFinal = mode & 1u;
        if (CallsRun(address) == KT_OK) record_ = address.ptAddress;
        return mode;
    }

    // Format of a record (none: of no record) in the mode the byte chooses.
    void Format(AddressRecord *record, uint8_t mode) {
        UFFormatRequest format = CallsBlock<UFFormatRequest>(session_, KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
        format.ptAddress = record;
        format.dwMode = (mode >> 1) % 2 == 0 ? KT_UF_FORMAT_LAYOUT : KT_UF_FORMAT_ONE_LINE;
        format.psPremise = (mode & 0x10u) != 0 ? "7A" : nullptr;
        CallsRun(format);
    }

    // Closes the session and opens another (GBR, an engine of the input);
    // the closed session's handle must then be refused, whatever it is
    // asked, and its record is gone with it.
    void Reopen(CallsInput &input) {
        void *const closed = session_;
        CallsClose(closed);
        record_ = nullptr;
        session_ = CallsOpen();
        if (session_ != nullptr && CallsSetCountry(session_) == KT_OK) SetEngine(input.Byte() % 4);
        switch (input.Byte() % 4) {
            case 0: {
                UFCountRequest count = CallsBlock<UFCountRequest>(closed, KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
                Check(CallsRun(count) == KT_ERR_UF_NOT_OPEN);
                break;
            }
            case 1: {
                UFRequest close = CallsBlock<UFRequest>(closed, KT_UF_FN_CLOSE, sizeof(UFRequest));
                Check(CallsRun(close) == KT_ERR_UF_NOT_OPEN);
                break;
            }
            case 2: {
                UFSearchRequest search = CallsBlock<UFSearchRequest>(closed, KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
                search.psText = "10 DOWNING STREET";
                Check(CallsRun(search) == KT_ERR_UF_NOT_OPEN);
                break;
            }
            default: {
                UFRequest end = CallsBlock<UFRequest>(closed, KT_UF_FN_END_SEARCH, sizeof(UFRequest));
                Check(CallsRun(end) == KT_ERR_UF_NOT_OPEN);
                break;
            }
        }
    }

    void Search(const char *text, uint64_t flags, uint64_t mostEntries = 0) {
        UFSearchRequest search = CallsBlock<UFSearchRequest>(session_, KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = flags;
        search.psText = text;
        search.qwValue2 = mostEntries;
        CallsRun(search);
    }

    void Keep(const char *moniker, size_t size) {
        if (std::memchr(moniker, '\0', size) != nullptr && moniker[0] != '\0') moniker_ = moniker;
    }

    void *session_;
    std::string moniker_;
    AddressRecord *record_ = nullptr;  // the last Address's record, while its session is open
};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    // The pattern first: the run directory it is made in is then removed
    // after the exit handler below has ended what uses it.
    kt::fuzz::TempPattern(gCallsDirectory, "capture");
    std::atexit(&CallsEnd);
    if (!CallsWriteDataSet()) CallsStopStart();
    gCallsKeeper = CallsOpen();
    if (gCallsKeeper == nullptr || CallsSetCountry(gCallsKeeper) != KT_OK) CallsStopStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    CallsInput input(data, size);
    void *session = CallsOpen();
    if (session == nullptr) return 0;
    if (CallsSetCountry(session) != KT_OK) {
        CallsClose(session);
        return 0;
    }
    CallsSession calls(session);
    const uint8_t engine = input.Byte();
    calls.SetEngine(engine < 0xf0 ? engine % 4 : engine);
    for (size_t n = 0; n < kCallsMaxOperations && !input.Empty(); ++n) calls.RunOperation(input);
    calls.EndSearch();
    // A reopen that failed left no session: its Close answers -4331.
    CallsClose(calls.Session());
    return 0;
}

}  // namespace fuzz_capture_calls
