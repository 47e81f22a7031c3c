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
    // Typed words that a right answer gives corrected: a misspelt word and
    // its true spelling, an abbreviated street type and its full form
    // (upper case).
    std::map<std::string, std::string> corrections;
};

// What the host read of one cleaned address.
struct QualityAnswer {
    int status = 0;
    std::string code;
    std::string postcode;
    std::vector<std::string> lines;   // every formatted line, empty ones too
    std::vector<std::string> unused;  // every unused input line
};

enum QualityOutcome { kRight, kConfidentWrong, kOtherWrong, kPartial, kNoMatch, kFailed, kOutcomeCount };
extern const char *const kOutcomeNames[kOutcomeCount];

// The outcome of one answer against its truth. With inData false an answer
// that agrees is partial at best: the input names something the data lacks.
QualityOutcome QualityJudge(const QualityLayout &layout, const QualityTruth &truth, bool inData,
                            const QualityAnswer &answer);

// Whether the answer claims nothing: no postcode, confidence 0, and every
// line it holds is one of the input's comma-separated fields as typed
// (blanks around it aside). A country whose no-match answer keeps the
// input lines in place of formatted ones answers so; that is an honest no
// match, not another address.
bool QualityEchoesInput(const std::string &input, const QualityAnswer &answer);

// The words of a text: its runs of letters and digits, upper case (an
// apostrophe dropped: "ST JOHN'S" gives ST, JOHNS).
std::vector<std::string> QualityWords(const std::string &text);

// The typed words that the answer lost: each word of the input must be in
// the answer's lines, its postcode or its unused input, as typed, as the
// case's correction of it, joined with the word typed before or after it
// ("26 D" returned as 26D), or split in two ("36A" given as 36 and A), or
// corrected by one letter into a word of the answer: a word of five
// letters or more in any answer, a word of three or four in an answer
// that agrees with the truth (answerTrue; in a wrong one, KING answered
// as KINGS, HILL as MILL, a short word one letter off is another word). Empty when
// the search failed or returned nothing (no line, postcode or unused
// input: the host keeps its input).
std::vector<std::string> QualityLostWords(const QualityCase &c, const QualityAnswer &answer, bool answerTrue);

// Whether the answer is at confidence 9 while its country bits say the
// premise (0x1000) was not taken as typed: never acceptable.
bool QualityPremiseNotTypedAtNine(const QualityAnswer &answer);

}  // namespace kt::quality
