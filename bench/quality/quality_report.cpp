#include "quality/quality_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kt::quality {

namespace {

// Draws per wanted input before a class gives up (a draw can be refused).
constexpr uint32_t kQualityDrawsPerInput = 100;

// The file every answer is written to (KT_QUALITY_ANSWERS), none when unset;
// opened anew (emptied) by the first write of a run.
FILE *QualityAnswersFile(const QualityOptions &options) {
    static FILE *file = options.answersPath != nullptr && options.answersPath[0] != '\0'
                            ? std::fopen(options.answersPath, "w")
                            : nullptr;
    return file;
}

struct QualityTally {
    uint64_t outcomes[kOutcomeCount] = {};
    uint64_t inputs = 0;
    uint64_t lost = 0;      // answers that lost a typed word
    uint64_t premiseAt9 = 0;  // answers at 9 whose premise was not taken as typed
    double seconds = 0;
    std::map<std::string, uint64_t> codes;  // the codes' first four characters

    void Add(const QualityTally &other) {
        for (int o = 0; o < kOutcomeCount; ++o) outcomes[o] += other.outcomes[o];
        inputs += other.inputs;
        lost += other.lost;
        premiseAt9 += other.premiseAt9;
        seconds += other.seconds;
        for (const auto &[code, count] : other.codes) codes[code] += count;
    }
};

// A seed of its own for each class, from its name, so that a class keeps its
// inputs when classes are added or moved.
uint32_t QualityClassSeed(const std::string &name) {
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

// One answer as text:
// "\"input\" -> status s code c postcode [p] lines [..] [..] unused [..]".
std::string QualityAnswerText(const QualityCase &c, const QualityAnswer &answer) {
    std::string text = "\"" + c.input + "\" -> status " + std::to_string(answer.status) + " code " + answer.code +
                       " postcode [" + answer.postcode + "] lines";
    for (const std::string &line : answer.lines) text += " [" + line + "]";
    if (!answer.unused.empty()) text += " unused";
    for (const std::string &line : answer.unused) text += " [" + line + "]";
    return text;
}

// Prints the answer with its outcome and, where it has them, the words it
// lost and the premise not taken as typed at 9.
void QualityPrintExample(const QualityClass &cls, const QualityCase &c, const QualityAnswer &answer,
                         QualityOutcome outcome, const std::vector<std::string> &lost, bool premiseAt9) {
    std::string faults;
    if (!lost.empty()) faults += ", lost words [" + QualityJoin(lost, " ") + "]";
    if (premiseAt9) faults += ", premise not as typed at 9";
    std::fprintf(stderr, "%s: %s%s: %s\n", cls.name.c_str(), kOutcomeNames[outcome], faults.c_str(),
                 QualityAnswerText(c, answer).c_str());
}

QualityTally QualityRunClass(QualityHost &host, const QualityLayout &layout, const QualityClass &cls,
                             const QualityOptions &options) {
    QualityTally tally;
    std::seed_seq seeds{options.seed, QualityClassSeed(cls.name)};
    std::mt19937 random(seeds);
    uint32_t examples = 0;
    const uint64_t wanted = cls.inputs != 0 ? cls.inputs : options.records;
    for (uint64_t draws = 0; tally.inputs < wanted && draws < wanted * kQualityDrawsPerInput; ++draws) {
        QualityCase c;
        if (!cls.make(random, &c)) continue;
        const auto start = std::chrono::steady_clock::now();
        const QualityAnswer answer = host.Clean(c.input);
        tally.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // An answer that only keeps the input lines claims nothing.
        const QualityOutcome outcome =
            QualityEchoesInput(c.input, answer) ? kNoMatch : QualityJudge(layout, c.truth, cls.inData, answer);
        ++tally.inputs;
        ++tally.outcomes[outcome];
        ++tally.codes[answer.code.substr(0, 4)];
        const std::vector<std::string> lost = QualityLostWords(c, answer, outcome == kRight || outcome == kPartial);
        const bool premiseAt9 = QualityPremiseNotTypedAtNine(answer);
        tally.lost += lost.empty() ? 0 : 1;
        tally.premiseAt9 += premiseAt9 ? 1 : 0;
        if (FILE *answers = QualityAnswersFile(options)) {
            std::fprintf(answers, "%s: %s\n", cls.name.c_str(), QualityAnswerText(c, answer).c_str());
        }
        const bool good = outcome == kRight || (!cls.inData && (outcome == kPartial || outcome == kNoMatch));
        if ((!good || !lost.empty() || premiseAt9) && examples < options.examples) {
            ++examples;
            QualityPrintExample(cls, c, answer, outcome, lost, premiseAt9);
        }
    }
    return tally;
}

std::string QualityCodes(const std::map<std::string, uint64_t> &codes) {
    std::vector<std::pair<std::string, uint64_t>> sorted(codes.begin(), codes.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    constexpr size_t kShown = 6;
    std::string text;
    for (size_t i = 0; i < sorted.size() && i < kShown; ++i) {
        if (!text.empty()) text += ", ";
        text += (sorted[i].first.empty() ? "(none)" : sorted[i].first) + " " + std::to_string(sorted[i].second);
    }
    if (sorted.size() > kShown) text += ", +" + std::to_string(sorted.size() - kShown) + " more";
    return text;
}

void QualityPrintHeading() {
    std::printf("%-36s %6s %6s %6s %6s %6s %6s %6s %6s %6s %7s %7s  %s\n", "class", "n", "right", "cwrong", "owrong",
                "part", "none", "fail", "lost", "prem9", "right%", "addr/s", "match codes (first 4 characters, count)");
}

void QualityPrintRow(const std::string &name, bool inData, const QualityTally &t) {
    const uint64_t right = inData ? t.outcomes[kRight] : t.outcomes[kPartial] + t.outcomes[kNoMatch];
    const double percent = t.inputs != 0 ? 100.0 * static_cast<double>(right) / static_cast<double>(t.inputs) : 0;
    const double rate = t.seconds > 0 ? static_cast<double>(t.inputs) / t.seconds : 0;
    std::printf("%-36s %6llu %6llu %6llu %6llu %6llu %6llu %6llu %6llu %6llu %6.1f%% %7.0f  %s\n", name.c_str(),
                static_cast<unsigned long long>(t.inputs), static_cast<unsigned long long>(right),
                static_cast<unsigned long long>(t.outcomes[kConfidentWrong]),
                static_cast<unsigned long long>(t.outcomes[kOtherWrong]),
                static_cast<unsigned long long>(t.outcomes[kPartial]),
                static_cast<unsigned long long>(t.outcomes[kNoMatch]),
                static_cast<unsigned long long>(t.outcomes[kFailed]), static_cast<unsigned long long>(t.lost),
                static_cast<unsigned long long>(t.premiseAt9), percent, rate, QualityCodes(t.codes).c_str());
}

// True where no class filter is set or the name holds one of its texts.
bool QualityClassChosen(const std::string &name, const char *filter) {
    if (filter == nullptr || *filter == '\0') return true;
    std::string rest = filter;
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('|', start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(start, end - start);
        if (!part.empty() && name.find(part) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Runs every class and prints its row; a group's combined row follows its
// last member, and the classes not in the data come under their own heading.
void QualityRunTable(QualityHost &host, const QualityLayout &layout, const std::vector<QualityClass> &classes,
                     const QualityOptions &options) {
    QualityPrintHeading();
    std::map<std::string, QualityTally> groups;
    bool notInDataHeading = false;
    for (size_t i = 0; i < classes.size(); ++i) {
        const QualityClass &cls = classes[i];
        if (!QualityClassChosen(cls.name, options.classes)) continue;
        if (!cls.inData && !notInDataHeading) {
            std::printf("-- not in the data: right = an honest answer (partial or no match) --\n");
            notInDataHeading = true;
        }
        const QualityTally tally = QualityRunClass(host, layout, cls, options);
        QualityPrintRow(cls.name, cls.inData, tally);
        if (tally.inputs < (cls.inputs != 0 ? cls.inputs : options.records))
            std::printf("   (only %llu inputs could be drawn)\n", static_cast<unsigned long long>(tally.inputs));
        std::fflush(stdout);
        if (cls.group.empty()) continue;
        groups[cls.group].Add(tally);
        if (i + 1 == classes.size() || classes[i + 1].group != cls.group)
            QualityPrintRow(cls.group + ": all kinds", cls.inData, groups[cls.group]);
    }
}

}  // namespace kt::quality
