// The single-line search client (engine 3 of the capture framework): its
// per-engine instance, the match pool, the term records, and the operations
// its files offer each other (open and close, search and its reply
// handler, pool post-processing, the terms writer, status texts).
//
// Dependencies: the messaging entry, the country data, the format's default
// item order, the bounded LLD reader of the data store and the message
// codec of this folder. Nothing here includes the server glue.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_single_line.h"

namespace kt::slc {

// The caller's progress callback as the client calls it: (user data, 1, an
// empty text, 0); 0 asks to stop the search.
using SlcProgressFn = UFCallUserCallbackFn;

// Edit-distance option labels of the text module: 1-4 the values, 5 and 6
// the two options, 0 the prompt.
inline constexpr uint32_t kSlcPromptText = 0;
inline constexpr uint64_t kSlcPromptSize = 512;
inline constexpr uint32_t kSlcNoLimit = 0xffffffffu;
inline constexpr uint64_t kSlcDefaultMaxDataBelow = 16777216;

// One term sent (or a distinct unmatched part text received): its text and
// its filter text (the characters after '@'; hasFilter 0 without one).
struct SlcTermRecord {
    kt::String text;
    kt::String filter;
    bool hasFilter = false;
};

// One pool entry. The unmatched records are the engine protocol's 56-byte
// UnusedLine; their texts point into the instance's term records.
struct SingleLineMatch {
    LLD *lld = nullptr;  // owned
    uint32_t score = 0;
    uint32_t flags = 0;  // KT_SL_RESULT_*
    uint64_t highestPos = 0;
    kt::Vector<UnusedLine> unmatched;
};

// The two edit-distance options of GetOptions.
struct SlcOptions {
    const char *labels[4] = {};
    UFEngineOption records[2] = {};
    kt::String texts[6];  // value labels 1-4, option labels 5-6
};

struct MorvaneClientInstance {
    CommsConnection *connection = nullptr;
    CountryData *country = nullptr;
    uint32_t dataLanguage = 0;
    SlcProgressFn progress = nullptr;
    void *userData = nullptr;
    std::unique_ptr<SlcOptions> options;
    kt::String prompt;           // GetPrompt's one line
    char *promptLine = nullptr;   // prompt.data(), handed out
    uint64_t promptSize = kSlcPromptSize;
    kt::Vector<SingleLineMatch> pool;
    uint64_t maxResults = kSlcNoLimit;
    kt::String separators = ",";
    uint32_t minEdits = 0;
    uint32_t maxEdits = 0;
    uint32_t distances[4] = {0, 1, 3, 4};
    uint32_t searching = 0;
    StatusCode replyFailure = KT_OK;
    uint64_t progressMs = 0;
    uint32_t elementFilters = 0;
    uint32_t termCount = 0;
    uint32_t poolRankCount = 0;
    uint32_t poolRankSecond = 0;
    bool poolHasRank = false;
    uint32_t overflow = 0;
    std::deque<SlcTermRecord, kt::KernelAllocator<SlcTermRecord>> terms;  // deque: records keep their place as it grows
    uint32_t sentTerms = 0;           // records that are terms sent (the rest are part texts)
    bool australian = false;          // data id begins "aus"
    HLIST *usaSubPremises = nullptr;  // data id begins "usa"
    kt::Vector<OLT> premiseElements;
    bool numericPostcodes = false;    // a postcode template of the country begins with a digit
    uint64_t maxDataBelow = kSlcDefaultMaxDataBelow;
    kt::String dataId;

    MorvaneClientInstance() = default;
    MorvaneClientInstance(const MorvaneClientInstance &) = delete;
    MorvaneClientInstance &operator=(const MorvaneClientInstance &) = delete;
    ~MorvaneClientInstance();
};

// Frees every match of the pool and the term records of the last search.
void FreePool(MorvaneClientInstance &instance);

// ---- open ----------------------------------------------------------------------
StatusCode OpenEngine(UFEngineOpenRequest *request);
// The 2200 body the open sends (also used by tests): init flags, the
// country's out-of-order switch, postcode templates (cut to 5 characters
// for data id "USA") and the (level, tag) pairs of object 0 of the default
// item order. 0 or -1001.
StatusCode BuildInitBody(CountryData *country, const char *dataId, uint32_t initFlags, kt::WireString *body);

// ---- search ----------------------------------------------------------------------
StatusCode Search(MorvaneClientInstance &instance, UFEngineSearchRequest *request);
// Reads one 2251 body of message version v into the pool (rank key rules,
// overflow, unmatched records). 0, -8655, -8654 or -2475 (a malformed body,
// a term index not below the terms sent included); the pool keeps what it
// held before on failure.
StatusCode TakeMatchMessage(MorvaneClientInstance &instance, const uint8_t *body, size_t size, uint32_t version);
// Orders the pool by highest data position and drops the weaker twins and
// the range matches that an Overlay match stands for.
void PostProcessPool(MorvaneClientInstance &instance);
// The largest level position of the LLD (0 for none).
uint64_t HighestDataPosition(const LLD *lld);

// ---- terms ----------------------------------------------------------------------
// Appends the terms of text to *message (a 2201 body after its fixed part),
// sets instance.termCount and fills the term records. 0; -8653 when the text
// holds separators and blanks only; a completely empty text appends one NUL
// and no term.
StatusCode WriteTerms(MorvaneClientInstance &instance, kt::WireString *message, const char *text);
// The shaping rules: put ',' into the term where a new term begins (the
// blank before it becomes the ','); the number of ',' put in.
uint32_t ShapeAustralian(kt::String &work);
uint32_t ShapeUsa(kt::String &work, HLIST subPremises);

// ---- texts ----------------------------------------------------------------------
// Registers the component and links its status-text and status-level
// providers onto the kernel's chains (once; a linked node stays).
void RegisterClientComponent();
// A numbered text of the module "MVCText" ("" when missing).
kt::String ClientText(uint32_t number);

}  // namespace kt::slc
