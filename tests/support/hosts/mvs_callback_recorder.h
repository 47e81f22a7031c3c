// Callbacks of the dictionary search that record every call: the match
// callback (the report with every term's information), the record callback
// (its group: object code, level, edits and the data pointer words) and
// the abort callback with a programmable answer. The recorder is the
// callbacks' context; each call adds a chosen number of results to the
// report, as a caller that produced results does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "kt_mvs.h"

namespace kt::test {

// One term's information as a callback saw it (the non-indexed word copied).
struct MvsInfoCopy {
    uint32_t kind = 0;
    uint32_t object = 0;
    uint32_t level = 0;
    uint32_t edits = 0;
    std::optional<std::string> nonIndexed;
    uint64_t position = 0;
    uint64_t end = 0;
};

struct MvsMatchCall {
    uint64_t position = 0;  // the report's data position
    uint64_t number = 0;
    std::vector<MvsInfoCopy> infos;
};

struct MvsRecordCall {
    uint8_t object = 0;
    uint8_t level = 0;
    uint32_t edits = 0;
    uint32_t wordsPerPointer = 0;
    std::vector<uint64_t> words;  // pointer count x words per pointer
    std::vector<MvsInfoCopy> infos;

    uint64_t PointerCount() const { return wordsPerPointer == 0 ? 0 : words.size() / wordsPerPointer; }
    // Word w of pointer p.
    uint64_t Word(uint64_t p, uint32_t w) const { return words.at(p * wordsPerPointer + w); }
};

class MvsCallbackRecorder {
public:
    // Which callbacks a host passes.
    enum Callbacks : unsigned { kMatch = 0x1, kRecord = 0x2, kAbort = 0x4 };

    // Sets the open request's callbacks and context to this recorder.
    void Attach(MVSOpenRequest &request, unsigned callbacks);
    // The same on an instance opened through the in-memory seam (which
    // takes no callbacks of its own).
    void Attach(MVSInstance *instance, unsigned callbacks);

    // Answers: the status each callback returns (0 continues); the abort
    // callback answers abortAnswer from its abortAfter-th call on.
    int matchAnswer = 0;
    int recordAnswer = 0;
    int abortAnswer = 0;
    uint64_t abortAfter = 1;
    // Results a call adds to the report: a match call adds matchResults,
    // a record call recordResultsPerPointer per data pointer.
    uint64_t matchResults = 1;
    uint64_t recordResultsPerPointer = 1;

    std::vector<MvsMatchCall> matches;
    std::vector<MvsRecordCall> records;
    uint64_t abortCalls = 0;

    void Clear() {
        matches.clear();
        records.clear();
        abortCalls = 0;
    }

    static int OnMatch(MVSMatchReport *report);
    static int OnRecord(MVSMatchReport *report, uint8_t object, uint8_t level, uint32_t edits, uint64_t pointerCount,
                        uint64_t *pointers, uint32_t wordsPerPointer);
    static int OnAbort(void *context);
};

// The term information of a report, copied.
std::vector<MvsInfoCopy> CopyMvsInfos(const MVSMatchReport &report);

}  // namespace kt::test
