// The truth of one input and the judgement of an answer against it: the
// yardstick of the quality benchmark (see batch_quality_bench.cpp for the
// outcomes).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "quality/quality_layout.h"

namespace kt::quality {


// The true address of one input: the value of each layout element (absent:
// empty, nothing to be returned there) and the postcode KTBatchGX_Clean must
// give (empty: none to be given).
struct QualityTruth {
    std::map<std::string, std::string> elements;
    std::string postcode;
};

struct QualityCase {
    std::string input;
    QualityTruth truth;
};

// What the host read of one cleaned address.
struct QualityAnswer {
    int status = 0;
    std::string code;
    std::string postcode;
    std::vector<std::string> lines;  // every formatted line, empty ones too
};

enum QualityOutcome { kRight, kConfidentWrong, kOtherWrong, kPartial, kNoMatch, kFailed, kOutcomeCount };
extern const char *const kOutcomeNames[kOutcomeCount];

// The outcome of one answer against its truth. With inData false an answer
// that agrees is partial at best: the input names something the data lacks.
QualityOutcome QualityJudge(const QualityLayout &layout, const QualityTruth &truth, bool inData,
                            const QualityAnswer &answer);

}  // namespace kt::quality
