// How well the batch road cleans realistic inputs: graded inputs made from
// a data writer's own records go through the public batch API as a host
// sends them, and every answer is judged against the record it was made
// from. Prints one table row per class of input; it measures quality (the
// rate column is only a guide to how long a class took).
//
// The data: the bulk GBR set (support/datasets/engine_gbr_bulk_set.h, 50,000 streets
// of 40 premises in 5 places) written as a whole installation by
// WriteEngineGbrBulkInstallation into batch_quality_cache/ below
// $KT_BENCH_CACHE (or the working directory), and reused while its stamp
// (generator, options, country data and batch keys) matches
// (bench_bulk_installation.h). Then the
// small hand-made AUS and FRX sets (support/datasets/engine_aus_set.h, the French
// street set of support/datasets/engine_frx_set.h), each written with its country's
// installation writer (support/datasets/aus_installation.h, frx_installation.h)
// into batch_quality_aus/ and batch_quality_frx/ anew on every run, their
// inputs made from the writer's own list of addresses.
//
// The host: the library begun with the installation's ktfarol.ini as its
// main configuration (the language file ktbench.044 copied beside it from
// this program's directory), KTBatchGX_Startup, KTBatchGX_Open of that file's
// batch section; per input KTBatchGX_Clean, the formatted lines read,
// the unused lines read, KTBatchGX_EndSearch.
//
// The truth: the record the input was made from (premise, street name,
// place, postcode), laid out by the layout lines that the written
// configuration holds (AddressLine1..n, elements P11 premise, S11 street,
// L11 place, C11 postcode for GBR; the small sets' addresses name their own
// elements, e.g. L21 the French commune; any other element is empty). A line is the
// blank-separated values of its elements that are not empty.
// Outcomes of one answer:
//   right         every formatted line is the true line, and the postcode
//                 given is the true one
//   conf. wrong   a returned line or the postcode disagrees with the truth
//                 and the match code's confidence (its second character)
//                 is 9
//   other wrong   a disagreement at a lower confidence
//   partial       not everything returned, but every returned line is its
//                 true line with some elements left out (e.g. the premise)
//                 and a postcode given is the true one
//   no match      no line and no postcode returned
//   failed        KTBatchGX_Clean or a read of its results failed
// In the classes whose address is not in the data, the parts that the data
// lacks are unknown and returning anything for them is a disagreement;
// there "right" counts the honest answers (partial or no match) and a
// confident wrong is the failure that matters.
// The lost column (not an outcome; any outcome can lose words): answers
// in which a typed word is neither a word of the formatted lines nor of the
// unused lines, nor one the answer corrected (a word of 3 or more characters,
// one edit from a word of the lines), so that a host reading both cannot
// tell what became of it.
// The match codes column: the codes' first four characters (match type,
// confidence, postcode action, address action), most frequent first.
//
// Classes (each a sample drawn with its own fixed seed: the same inputs on
// every run): exact; a typo in the street's first word (substitution, swap
// of neighbouring letters, deletion, insertion, at any position, never
// giving another street's word or a place) and their combined row; a typo in
// the place; no postcode; one postcode character replaced by another of its
// kind; lines reordered (place first, postcode first); all on one line
// (quoted, with its commas, and without commas); lower case with extra
// punctuation and blanks; the postcode alone (its street, place and
// postcode are the truth, no premise), a premise number and the postcode,
// a street typo and the postcode without the place, one character of the
// inward code replaced without the place; not in the data: a premise number
// above the street's premises (with the postcode of its last premises), an
// invented street word (with letters no word of the set has) with a real
// place and postcode, a real street with another place and no postcode
// (moving the street to its own place counts as wrong).
// The small sets (a handful of addresses) run every class over each of
// their addresses: once where the class writes an address one way, a few
// drawn inputs each where it draws them (typos, a postcode digit, premise
// numbers above the set's, invented words); their French addresses carry
// the postcode and the commune on one line, so they are reordered by that
// line; they have no class of a street in another place (one place each).
// Their n is small: a row points at faults rather than measures a rate.
// The truth, the judgement, the class table and the report know no country:
// another data set gives its installation and its classes as a table of
// QualityClass rows, as GbrQualitySet and SmallQualitySet do.
//
// Run (Release):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=ON
//   cmake --build build/release --target batch_quality_bench
//   cd build/release/bench && ./batch_quality_bench
// Options (environment):
//   KT_QUALITY_STREETS=n   streets of the GBR set (default 50000; its own cache),
//                          e.g. 5000 for a quick check
//   KT_QUALITY_RECORDS=n   inputs per class of the GBR set (default 1000)
//   KT_QUALITY_SEED=n      seed of the samples (default 20240201)
//   KT_QUALITY_ONE_LETTER_AREAS=1  the GBR set with every other outward
//                          code of a one-letter area (E1, B12, W1A; its own
//                          cache, batch_quality_cache_one_letter)
//   KT_QUALITY_EXAMPLES=n  print up to n answers per class that are not
//                          right or lost a typed word to standard error
//                          (default 0)
//   KT_QUALITY_SETS=list   the sets to run, of GBR, AUS, FRX (default these
//                          three) and GBRREAL (the realistic GBR set of
//                          support/datasets/engine_gbr_real_set.h, cached in
//                          batch_quality_real/, its numbered premises run
//                          through the classes of the small sets)
//   KT_QUALITY_PREMISES=n  addresses of the realistic set (default 500000;
//                          its own cache)
//   KT_QUALITY_ANSWERS=path write every answer in full (class, input, status,
//                          whole match code, postcode, lines, unused lines) to path, one a
//                          line, to check that a change keeps every answer
//                          (diff two runs' files)
// Exit status 0 when every class ran (whatever its figures), 1 when the
// installation, the library or the batch API could not be started.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench_bulk_installation.h"
#include "bench_real_installation.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/datasets/aus_installation.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/frx_installation.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/installation_files.h"

namespace {

// Bumped whenever this program changes what it writes into its cache (the
// writers' own part of the stamp: bench_bulk_installation.h).
constexpr const char *kQualityGenerator = "batch_quality_bench 2";
constexpr const char *kQualityApp = kt::bench::kBenchApp;
constexpr uint32_t kQualityDefaultRecords = 1000;
constexpr uint32_t kQualityDefaultSeed = 20240201;
// The whole match code and its terminator.
constexpr int kQualityCodeSize = 29;
// Draws per wanted input before a class gives up (a draw can be refused).
constexpr uint32_t kQualityDrawsPerInput = 100;

// ---- options ----------------------------------------------------------------

struct QualityOptions {
    uint32_t streets = kt::bench::BenchEnvNumber("KT_QUALITY_STREETS", 0);  // 0: the set's default
    uint32_t records = kt::bench::BenchEnvNumber("KT_QUALITY_RECORDS", kQualityDefaultRecords);
    uint32_t seed = kt::bench::BenchEnvNumber("KT_QUALITY_SEED", kQualityDefaultSeed);
    bool oneLetterAreas = kt::bench::BenchEnvNumber("KT_QUALITY_ONE_LETTER_AREAS", 0) != 0;
    uint32_t examples = kt::bench::BenchEnvNumber("KT_QUALITY_EXAMPLES", 0);
    const char *answersPath = std::getenv("KT_QUALITY_ANSWERS");
};

// The file every answer is written to (KT_QUALITY_ANSWERS), none when unset;
// opened anew (emptied) by the first write of a run.
FILE *QualityAnswersFile(const QualityOptions &options) {
    static FILE *file = options.answersPath != nullptr && options.answersPath[0] != '\0'
                            ? std::fopen(options.answersPath, "w")
                            : nullptr;
    return file;
}

// ---- the layout the written configuration gives -------------------------------

// Each formatted line's element codes, in order.
using QualityLayout = std::vector<std::vector<std::string>>;

std::string QualityTrim(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string QualityUpper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads AddressLineCount and AddressLine1..n of the section of the ini
// file; false with *error set when the file or the keys are missing.
bool QualityReadLayout(const std::string &path, const std::string &section, QualityLayout *layout,
                       std::string *error) {
    std::string text;
    if (!kt::bench::BenchReadFile(path, &text)) {
        *error = "cannot read " + path;
        return false;
    }
    std::map<std::string, std::string> keys;  // upper-case key, value
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        line = QualityTrim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            inSection = QualityUpper(line) == "[" + QualityUpper(section) + "]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != std::string::npos)
            keys[QualityUpper(QualityTrim(line.substr(0, equals)))] = QualityTrim(line.substr(equals + 1));
    }
    const auto count = keys.find("ADDRESSLINECOUNT");
    if (count == keys.end()) {
        *error = "no AddressLineCount in [" + section + "] of " + path;
        return false;
    }
    layout->assign(std::strtoul(count->second.c_str(), nullptr, 10), {});
    for (size_t n = 0; n < layout->size(); ++n) {
        const auto value = keys.find("ADDRESSLINE" + std::to_string(n + 1));
        if (value == keys.end()) continue;
        std::istringstream elements(value->second);
        std::string element;
        while (std::getline(elements, element, ',')) {
            element = QualityUpper(QualityTrim(element));
            if (!element.empty()) (*layout)[n].push_back(element);
        }
    }
    if (layout->empty()) {
        *error = "AddressLineCount 0 in [" + section + "] of " + path;
        return false;
    }
    return true;
}

// ---- the truth and the judgement (the yardstick) ------------------------------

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
    std::vector<std::string> unused;  // every unused line
};

enum QualityOutcome { kRight, kConfidentWrong, kOtherWrong, kPartial, kNoMatch, kFailed, kOutcomeCount };
const char *const kOutcomeNames[kOutcomeCount] = {"right",   "confident wrong", "other wrong",
                                                  "partial", "no match",        "failed"};

// The true values of the line's elements that are not empty, in order.
std::vector<std::string> QualityLineParts(const std::vector<std::string> &elements, const QualityTruth &truth) {
    std::vector<std::string> parts;
    for (const std::string &element : elements) {
        const auto value = truth.elements.find(element);
        if (value != truth.elements.end() && !value->second.empty()) parts.push_back(value->second);
    }
    return parts;
}

// Whether got is the parts with some of them left out (each part whole or
// absent, in order, blank-separated); *whole when none is left out. An
// empty line agrees (everything left out).
bool QualityLineAgrees(const std::string &got, const std::vector<std::string> &parts, bool *whole) {
    const uint32_t all = (1u << parts.size()) - 1;
    for (uint32_t kept = 0; kept <= all; ++kept) {
        std::string line;
        for (size_t i = 0; i < parts.size(); ++i) {
            if ((kept & (1u << i)) == 0) continue;
            if (!line.empty()) line += ' ';
            line += parts[i];
        }
        if (line == got) {
            *whole = kept == all;
            return true;
        }
    }
    return false;
}

// The outcome of one answer against its truth. With inData false an answer
// that agrees is partial at best: the input names something the data lacks.
QualityOutcome QualityJudge(const QualityLayout &layout, const QualityTruth &truth, bool inData,
                            const QualityAnswer &answer) {
    if (answer.status < 0) return kFailed;
    bool agrees = true, whole = true, returned = false;
    for (size_t n = 0; n < std::max(layout.size(), answer.lines.size()); ++n) {
        const std::string got = n < answer.lines.size() ? answer.lines[n] : "";
        const std::vector<std::string> parts = n < layout.size() ? QualityLineParts(layout[n], truth)
                                                                 : std::vector<std::string>{};
        bool lineWhole = false;
        if (!QualityLineAgrees(got, parts, &lineWhole)) agrees = false;
        whole = whole && lineWhole;
        returned = returned || !got.empty();
    }
    if (!answer.postcode.empty()) {
        returned = true;
        if (answer.postcode != truth.postcode) agrees = false;
    }
    whole = whole && answer.postcode == truth.postcode;
    if (!agrees) return answer.code.size() > 1 && answer.code[1] == '9' ? kConfidentWrong : kOtherWrong;
    if (!returned) return kNoMatch;
    return whole && inData ? kRight : kPartial;
}

// ---- typed words the answer lost ------------------------------------------------

// The words of a text, upper case, split at anything but letters and digits.
std::vector<std::string> QualityWords(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Whether b is a with one letter replaced, deleted, inserted, or two
// neighbouring letters swapped (the edits the typo classes make).
bool QualityOneEdit(const std::string &a, const std::string &b) {
    if (a.size() == b.size()) {
        size_t first = 0;
        while (first < a.size() && a[first] == b[first]) ++first;
        if (first == a.size()) return false;
        if (a.compare(first + 1, std::string::npos, b, first + 1, std::string::npos) == 0) return true;
        return first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first] &&
               a.compare(first + 2, std::string::npos, b, first + 2, std::string::npos) == 0;
    }
    const std::string &shorter = a.size() < b.size() ? a : b;
    const std::string &longer = a.size() < b.size() ? b : a;
    if (longer.size() != shorter.size() + 1) return false;
    size_t first = 0;
    while (first < shorter.size() && shorter[first] == longer[first]) ++first;
    return shorter.compare(first, std::string::npos, longer, first + 1, std::string::npos) == 0;
}

// The typed words the host cannot find in the answer: each input word must
// be a word of the formatted lines or the unused lines, or be one the
// answer corrected (a word of at least 3 characters holding a letter, one
// edit from a word of the lines). A word typed twice needs to be there once.
std::vector<std::string> QualityLostWords(const std::string &input, const QualityAnswer &answer) {
    std::vector<std::string> received, lineWords;
    for (const std::string &line : answer.lines)
        for (const std::string &word : QualityWords(line)) lineWords.push_back(word);
    received = lineWords;
    for (const std::string &line : answer.unused)
        for (const std::string &word : QualityWords(line)) received.push_back(word);
    std::vector<std::string> lost;
    for (const std::string &word : QualityWords(input)) {
        if (std::find(received.begin(), received.end(), word) != received.end()) continue;
        const bool letter = std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
        const bool corrected = word.size() >= 3 && letter &&
                               std::any_of(lineWords.begin(), lineWords.end(),
                                           [&](const std::string &w) { return QualityOneEdit(word, w); });
        if (!corrected) lost.push_back(word);
    }
    return lost;
}

// ---- the classes ---------------------------------------------------------------

// One class of inputs. make fills a case from the class's random numbers
// and gives false to be drawn again (e.g. a typo that spells another word).
struct QualityClass {
    std::string name;
    std::string group;  // classes of one group get a combined row too
    bool inData = true;
    std::function<bool(std::mt19937 &, QualityCase *)> make;
    uint32_t inputs = 0;  // inputs of the class; 0: the options' records
};

enum class QualityTypo { kSubstitute, kSwap, kDelete, kInsert };

// The upper-case word with one typo of the kind, its position drawn over
// the whole word (an insertion also before the first and after the last
// letter); empty when the draw leaves the word as it was.
std::string QualityMakeTypo(std::string word, QualityTypo kind, std::mt19937 &random) {
    const size_t n = word.size();
    if (n < 2) return "";
    switch (kind) {
    case QualityTypo::kSubstitute: {
        const size_t at = random() % n;
        const int shift = 1 + static_cast<int>(random() % 25);
        word[at] = static_cast<char>('A' + (word[at] - 'A' + shift) % 26);
        break;
    }
    case QualityTypo::kSwap: {
        const size_t at = random() % (n - 1);
        if (word[at] == word[at + 1]) return "";
        std::swap(word[at], word[at + 1]);
        break;
    }
    case QualityTypo::kDelete:
        word.erase(random() % n, 1);
        break;
    case QualityTypo::kInsert: {
        const size_t at = random() % (n + 1);
        word.insert(at, 1, static_cast<char>('A' + random() % 26));
        break;
    }
    }
    return word;
}

// The postcode with one character replaced by another of its kind (a
// letter by a letter, a digit by a digit), at any position (inwardOnly: in
// the inward code, after the blank).
std::string QualityPostcodeTypo(std::string postcode, std::mt19937 &random, bool inwardOnly = false) {
    std::vector<size_t> positions;
    const size_t blank = postcode.find(' ');
    for (size_t i = inwardOnly && blank != std::string::npos ? blank : 0; i < postcode.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(postcode[i]))) positions.push_back(i);
    if (positions.empty()) return postcode;
    const size_t at = positions[random() % positions.size()];
    char &c = postcode[at];
    if (std::isdigit(static_cast<unsigned char>(c)))
        c = static_cast<char>('0' + (c - '0' + 1 + random() % 9) % 10);
    else
        c = static_cast<char>('A' + (c - 'A' + 1 + random() % 25) % 26);
    return postcode;
}

std::string QualityJoin(const std::vector<std::string> &lines, const char *separator) {
    std::string text;
    for (const std::string &line : lines) {
        if (!text.empty()) text += separator;
        text += line;
    }
    return text;
}

// ---- the GBR bulk set ------------------------------------------------------------

// Syllables of invented street words: each has a J, Q or Z, letters that no
// street word or place of the bulk set holds, so that an invented word of
// three is at least three edits from every word of the set.
const char *const kInventedSyllables[] = {"JAS", "QUIN", "ZEL", "JOR", "ZAN", "QUAR", "JEN", "ZOM", "JUB", "ZIT"};
constexpr uint32_t kInventedSyllableCount = sizeof kInventedSyllables / sizeof kInventedSyllables[0];

class GbrQualitySet {
public:
    explicit GbrQualitySet(const kt::test::EngineGbrBulkNames &names) : names_(names) {
        for (const kt::test::EngineGbrBulkStreet &street : names_.streets) words_.insert(street.word);
        for (const std::string &place : names_.places) words_.insert(place);
    }

    // An invented word could equal a word of the set only if the set held
    // a J, Q or Z.
    bool InventedWordsSafe() const {
        for (const std::string &word : words_)
            if (word.find_first_of("JQZ") != std::string::npos) return false;
        return true;
    }

    std::vector<QualityClass> Classes() const {
        using T = QualityTypo;
        std::vector<QualityClass> classes = {
            {"exact", "", true, Exact([](const Parts &p) { return Commas({p.line1, p.place, p.postcode}); })},
            {"street typo: substitution", "street typo", true, StreetTypo(T::kSubstitute)},
            {"street typo: swap", "street typo", true, StreetTypo(T::kSwap)},
            {"street typo: deletion", "street typo", true, StreetTypo(T::kDelete)},
            {"street typo: insertion", "street typo", true, StreetTypo(T::kInsert)},
            {"street typo: first letter", "", true, StreetEdgeTypo(false)},
            {"street typo: last letter", "", true, StreetEdgeTypo(true)},
            {"place typo", "", true, PlaceTypo()},
            {"no postcode", "", true, Exact([](const Parts &p) { return Commas({p.line1, p.place}); })},
            {"postcode: one character wrong", "", true, PostcodeTypo()},
            {"reordered: place first", "", true,
             Exact([](const Parts &p) { return Commas({p.place, p.line1, p.postcode}); })},
            {"reordered: postcode first", "", true,
             Exact([](const Parts &p) { return Commas({p.postcode, p.line1, p.place}); })},
            {"one line, quoted with commas", "", true,
             Exact([](const Parts &p) { return "\"" + Commas({p.line1, p.place, p.postcode}) + "\""; })},
            {"one line, no commas", "", true,
             Exact([](const Parts &p) { return QualityJoin({p.line1, p.place, p.postcode}, " "); })},
            {"one line, no commas, no postcode", "", true,
             Exact([](const Parts &p) { return QualityJoin({p.line1, p.place}, " "); })},
            {"place first, no postcode", "", true, Exact([](const Parts &p) { return Commas({p.place, p.line1}); })},
            {"lower case, punctuation, blanks", "", true, Exact([](const Parts &p) { return Untidy(p); })},
            {"postcode alone", "", true, PostcodeOnly(false)},
            {"premise number and postcode", "", true, PostcodeOnly(true)},
            {"street typo and postcode, no place", "", true, StreetTypoNoPlace()},
            {"postcode: inward typo, no place", "", true, InwardTypoNoPlace()},
            {"premise not in the data", "", false, PremiseAbsent()},
            {"invented street", "", false, InventedStreet()},
            {"street in another place", "", false, OtherPlace()},
        };
        return classes;
    }

private:
    // One record of the set and the texts an input is made of.
    struct Parts {
        uint32_t street = 0, premise = 0;
        std::string premiseText, word, rest;  // rest: the street name after its first word
        std::string line1, place, postcode;   // "12 KENBERWOOD ROAD", "KELMSTON", "AB1C 2DE"
        QualityTruth truth;
    };
    using Maker = std::function<bool(std::mt19937 &, QualityCase *)>;

    static std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

    Parts Draw(std::mt19937 &random) const {
        Parts p;
        p.street = static_cast<uint32_t>(random() % names_.streets.size());
        p.premise = 1 + static_cast<uint32_t>(random() % names_.options.premisesPerStreet);
        const kt::test::EngineGbrBulkStreet &street = names_.streets[p.street];
        p.premiseText = std::to_string(p.premise);
        p.word = street.word;
        p.rest = street.name.substr(street.word.size());
        p.line1 = p.premiseText + " " + street.name;
        p.place = names_.places[street.place];
        p.postcode = names_.Postcode(p.street, p.premise);
        p.truth.elements = {{"P11", p.premiseText}, {"S11", street.name}, {"L11", p.place}, {"C11", p.postcode}};
        p.truth.postcode = p.postcode;
        return p;
    }

    // "  12  kenberwood  road. ,  kelmston. ,  ab1c 2de  "
    static std::string Untidy(const Parts &p) {
        std::string street = p.premiseText + "  " + p.word + p.rest;
        for (size_t at = street.find(' ', p.premiseText.size() + 2); at != std::string::npos;
             at = street.find(' ', at + 2))
            street.insert(at, 1, ' ');
        std::string text = "  " + street + ". ,  " + p.place + ". ,  " + p.postcode + "  ";
        for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A true record written by text.
    Maker Exact(std::function<std::string(const Parts &)> text) const {
        return [this, text](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = text(p);
            c->truth = p.truth;
            return true;
        };
    }

    // The street's first word misspelt; never another word of the set.
    Maker StreetTypo(QualityTypo kind) const {
        return [this, kind](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string word = QualityMakeTypo(p.word, kind, random);
            if (word.empty() || words_.count(word) != 0) return false;
            c->input = Commas({p.premiseText + " " + word + p.rest, p.place, p.postcode});
            c->truth = p.truth;
            return true;
        };
    }

    // The street word's first (last: its last) letter replaced by another.
    Maker StreetEdgeTypo(bool last) const {
        return [this, last](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            std::string word = p.word;
            char &letter = last ? word.back() : word.front();
            letter = static_cast<char>('A' + (letter - 'A' + 1 + random() % 25) % 26);
            if (words_.count(word) != 0) return false;
            c->input = Commas({p.premiseText + " " + word + p.rest, p.place, p.postcode});
            c->truth = p.truth;
            return true;
        };
    }

    // The place misspelt (any kind of typo); never another word of the set.
    Maker PlaceTypo() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const auto kind = static_cast<QualityTypo>(random() % 4);
            const std::string place = QualityMakeTypo(p.place, kind, random);
            if (place.empty() || words_.count(place) != 0) return false;
            c->input = Commas({p.line1, place, p.postcode});
            c->truth = p.truth;
            return true;
        };
    }

    Maker PostcodeTypo() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = Commas({p.line1, p.place, QualityPostcodeTypo(p.postcode, random)});
            c->truth = p.truth;
            return true;
        };
    }

    // The postcode alone (its street, place and postcode are the truth: it
    // names several premises), or the premise number, then the postcode.
    Maker PostcodeOnly(bool withNumber) const {
        return [this, withNumber](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = withNumber ? Commas({p.premiseText, p.postcode}) : p.postcode;
            c->truth = p.truth;
            if (!withNumber) c->truth.elements.erase("P11");
            return true;
        };
    }

    // The street's first word misspelt (any kind of typo), then the
    // postcode, without the place.
    Maker StreetTypoNoPlace() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const std::string word = QualityMakeTypo(p.word, static_cast<QualityTypo>(random() % 4), random);
            if (word.empty() || words_.count(word) != 0) return false;
            c->input = Commas({p.premiseText + " " + word + p.rest, p.postcode});
            c->truth = p.truth;
            return true;
        };
    }

    // The premise and street, then the postcode with one inward character
    // wrong, without the place: the true postcode is the premise's.
    Maker InwardTypoNoPlace() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            c->input = Commas({p.line1, QualityPostcodeTypo(p.postcode, random, true)});
            c->truth = p.truth;
            return true;
        };
    }

    // A number above the street's premises, with the postcode of its last
    // premises: the street, place and postcode are known, no premise.
    Maker PremiseAbsent() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            const uint32_t last = names_.options.premisesPerStreet;
            const uint32_t number = last + 1 + static_cast<uint32_t>(random() % 60);
            const std::string postcode = names_.Postcode(p.street, last);
            c->input = Commas({std::to_string(number) + " " + p.word + p.rest, p.place, postcode});
            c->truth.elements = {{"S11", p.word + p.rest}, {"L11", p.place}, {"C11", postcode}};
            c->truth.postcode = postcode;
            return true;
        };
    }

    // An invented street word with the record's type, premise, place and
    // postcode: only the place and the postcode are known.
    Maker InventedStreet() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            const Parts p = Draw(random);
            std::string word;
            for (int i = 0; i < 3; ++i) word += kInventedSyllables[random() % kInventedSyllableCount];
            c->input = Commas({p.premiseText + " " + word + p.rest, p.place, p.postcode});
            c->truth.elements = {{"L11", p.place}, {"C11", p.postcode}};
            c->truth.postcode = p.postcode;
            return true;
        };
    }

    // The record's premise and street with another place of the set and no
    // postcode: only that place is known (the street is not in it).
    Maker OtherPlace() const {
        return [this](std::mt19937 &random, QualityCase *c) {
            if (names_.places.size() < 2) return false;
            const Parts p = Draw(random);
            const uint32_t own = names_.streets[p.street].place;
            const uint32_t other =
                (own + 1 + static_cast<uint32_t>(random() % (names_.places.size() - 1))) % names_.places.size();
            c->input = Commas({p.line1, names_.places[other]});
            c->truth.elements = {{"L11", names_.places[other]}};
            c->truth.postcode.clear();
            return true;
        };
    }

    const kt::test::EngineGbrBulkNames &names_;
    std::unordered_set<std::string> words_;  // every street word and place
};

// ---- the small hand-made sets (AUS, FRX) --------------------------------------------

// Inputs per address of a class that draws its inputs (typos, a postcode
// digit, premise numbers, invented words); a class that writes an address
// one way takes each address once.
constexpr uint32_t kQualitySmallDraws = 10;

// A small set whose installation lists its addresses (installation_files.h):
// every class runs over every address. An address is written as its
// premise and street, then its place and postcode on lines of their own,
// or (postcodeWithPlace, as French addresses are) the postcode and the
// place on one line.
class SmallQualitySet {
public:
    SmallQualitySet(std::vector<kt::test::InstalledAddress> addresses, bool postcodeWithPlace)
        : addresses_(std::move(addresses)), postcodeWithPlace_(postcodeWithPlace) {
        for (const kt::test::InstalledAddress &a : addresses_) {
            std::istringstream words(a.street + " " + a.place);
            for (std::string word; words >> word;) words_.insert(word);
        }
        for (const char *syllable : kInventedSyllables)
            if (std::string(syllable).find_first_not_of(Letters()) != std::string::npos) syllables_.push_back(syllable);
    }

    size_t Size() const { return addresses_.size(); }

    // Invented words need syllables that each hold a letter no word of the
    // set has (then an invented word of three is at least three edits from
    // every word of the set).
    bool InventedWordsSafe() const { return syllables_.size() >= 3; }

    std::vector<QualityClass> Classes() const {
        using T = QualityTypo;
        std::vector<QualityClass> classes = {
            Once("exact", [this](const Address &a) { return Commas(Lines(a, true)); }),
            Drawn("street typo: substitution", "street typo", true, StreetTypo(T::kSubstitute)),
            Drawn("street typo: swap", "street typo", true, StreetTypo(T::kSwap)),
            Drawn("street typo: deletion", "street typo", true, StreetTypo(T::kDelete)),
            Drawn("street typo: insertion", "street typo", true, StreetTypo(T::kInsert)),
            Drawn("place typo", "", true, PlaceTypo()),
            Once("no postcode", [this](const Address &a) { return Commas(Lines(a, false)); }),
            Drawn("postcode: one character wrong", "", true, PostcodeTypo()),
        };
        if (postcodeWithPlace_) {
            classes.push_back(Once("reordered: place line first", [this](const Address &a) {
                const std::vector<std::string> lines = Lines(a, true);
                return Commas({lines[1], lines[0]});
            }));
        } else {
            classes.push_back(Once("reordered: place first",
                                   [](const Address &a) { return Commas({a.place, Line1(a), a.postcode}); }));
            classes.push_back(Once("reordered: postcode first",
                                   [](const Address &a) { return Commas({a.postcode, Line1(a), a.place}); }));
        }
        classes.push_back(Once("one line, quoted with commas",
                               [this](const Address &a) { return "\"" + Commas(Lines(a, true)) + "\""; }));
        classes.push_back(
            Once("one line, no commas", [this](const Address &a) { return QualityJoin(Lines(a, true), " "); }));
        classes.push_back(Once("lower case, punctuation, blanks", [this](const Address &a) { return Untidy(a); }));
        classes.push_back(Drawn("premise not in the data", "", false, PremiseAbsent()));
        classes.push_back(Drawn("invented street", "", false, InventedStreet()));
        return classes;
    }

private:
    using Address = kt::test::InstalledAddress;
    // Fills the case from the address and the class's random numbers; false
    // to be drawn again.
    using Maker = std::function<bool(const Address &, std::mt19937 &, QualityCase *)>;

    static std::string Commas(const std::vector<std::string> &lines) { return QualityJoin(lines, ", "); }

    static std::string Line1(const Address &a) { return a.premise.empty() ? a.street : a.premise + " " + a.street; }

    std::vector<std::string> Lines(const Address &a, bool withPostcode) const {
        if (postcodeWithPlace_) return {Line1(a), withPostcode ? a.postcode + " " + a.place : a.place};
        if (withPostcode) return {Line1(a), a.place, a.postcode};
        return {Line1(a), a.place};
    }

    static QualityTruth Truth(const Address &a) { return {a.elements, a.postcode}; }

    // Every letter that a street or place of the set holds.
    std::string Letters() const {
        std::string letters;
        for (const std::string &word : words_)
            for (char c : word)
                if (letters.find(c) == std::string::npos) letters += c;
        return letters;
    }

    // A class whose inputs go through the addresses in turn, each address
    // taking perAddress of them; its draws are refused (and drawn again)
    // without moving on.
    QualityClass Each(std::string name, std::string group, bool inData, uint32_t perAddress, Maker make) const {
        auto next = std::make_shared<uint32_t>(0);
        QualityClass cls{std::move(name), std::move(group), inData, nullptr,
                         static_cast<uint32_t>(addresses_.size()) * perAddress};
        cls.make = [this, next, perAddress, make](std::mt19937 &random, QualityCase *c) {
            if (!make(addresses_[(*next / perAddress) % addresses_.size()], random, c)) return false;
            ++*next;
            return true;
        };
        return cls;
    }

    // Each address written once by text.
    QualityClass Once(std::string name, std::function<std::string(const Address &)> text) const {
        return Each(std::move(name), "", true, 1, [text](const Address &a, std::mt19937 &, QualityCase *c) {
            c->input = text(a);
            c->truth = Truth(a);
            return true;
        });
    }

    QualityClass Drawn(std::string name, std::string group, bool inData, Maker make) const {
        return Each(std::move(name), std::move(group), inData, kQualitySmallDraws, std::move(make));
    }

    // The street's word misspelt; never another word of the set.
    Maker StreetTypo(QualityTypo kind) const {
        return [this, kind](const Address &a, std::mt19937 &random, QualityCase *c) {
            const std::string word = QualityMakeTypo(a.streetWord, kind, random);
            if (word.empty() || words_.count(word) != 0) return false;
            Address typed = a;
            typed.street.replace(typed.street.find(a.streetWord), a.streetWord.size(), word);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            return true;
        };
    }

    // The longest word of the place misspelt (any kind of typo); never
    // another word of the set.
    Maker PlaceTypo() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            std::istringstream words(a.place);
            std::string longest;
            for (std::string word; words >> word;)
                if (word.size() > longest.size()) longest = word;
            const std::string word = QualityMakeTypo(longest, static_cast<QualityTypo>(random() % 4), random);
            if (word.empty() || words_.count(word) != 0) return false;
            Address typed = a;
            typed.place.replace(typed.place.find(longest), longest.size(), word);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            return true;
        };
    }

    Maker PostcodeTypo() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            Address typed = a;
            typed.postcode = QualityPostcodeTypo(a.postcode, random);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            return true;
        };
    }

    // "  7  barkly  street. ,  st kilda. ,  3182  "
    std::string Untidy(const Address &a) const {
        std::vector<std::string> lines = Lines(a, true);
        std::string street = lines[0];
        for (size_t at = street.find(' '); at != std::string::npos; at = street.find(' ', at + 2))
            street.insert(at, 1, ' ');
        lines[0] = street;
        std::string text = "  " + QualityJoin(lines, ". ,  ") + "  ";
        for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    }

    // A premise number above every premise of the set (they are below 100)
    // on the address's street: the street, place and postcode are known, no
    // premise.
    Maker PremiseAbsent() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            Address typed = a;
            typed.premise = std::to_string(101 + random() % 60);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            c->truth.elements.erase("P11");
            c->truth.elements.erase("P12");
            return true;
        };
    }

    // An invented street word in place of the street's word, with the
    // address's premise, place and postcode: only the place and the
    // postcode are known.
    Maker InventedStreet() const {
        return [this](const Address &a, std::mt19937 &random, QualityCase *c) {
            std::string word;
            for (int i = 0; i < 3; ++i) word += syllables_[random() % syllables_.size()];
            Address typed = a;
            typed.street.replace(typed.street.find(a.streetWord), a.streetWord.size(), word);
            c->input = Commas(Lines(typed, true));
            c->truth = Truth(a);
            for (const char *element : {"P11", "P12", "S11"}) c->truth.elements.erase(element);
            return true;
        };
    }

    std::vector<Address> addresses_;
    bool postcodeWithPlace_;
    std::unordered_set<std::string> words_;  // every word of the streets and places
    std::vector<const char *> syllables_;    // of invented words
};

// ---- the installations ----------------------------------------------------------

// Writes the bulk installation into its cache directory unless the stamp
// there matches, and puts the language file beside its configuration.
// *dir gets the directory; false with *error set on failure.
bool QualityPrepareInstallation(const QualityOptions &options, const kt::test::EngineGbrBulkNames &names,
                                std::string *dir, std::string *error) {
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = kQualityGenerator;
    spec.cacheName = options.oneLetterAreas ? "batch_quality_cache_one_letter" : "batch_quality_cache";
    spec.streetsAsked = options.streets;
    return kt::bench::PrepareBulkInstallation(spec, names, dir, error);
}

// ---- the host -------------------------------------------------------------------

// The library and the batch API as a host starts them, on one configuration.
class QualityHost {
public:
    QualityHost(const std::string &config, const std::string &section) {
        const uint64_t mode = KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE;
        const StatusCode begun = KTBeginLibrary(kQualityApp, "1.00", nullptr, mode, config.c_str(), nullptr);
        libraryBegun_ = true;
        if (begun != KT_OK) {
            failed_ = "cannot start the library with " + config + Status(begun);
            return;
        }
        int status = KTBatchGX_Startup(0);
        if (status < 0) {
            failed_ = "cannot start the batch API" + Status(status);
            return;
        }
        batchStarted_ = true;
        // The configuration file as the library found it.
        const std::string batchIni = gsIniDefault[0] != '\0' ? gsIniDefault : config;
        status = KTBatchGX_Open(batchIni.c_str(), section.c_str(), 0, &handle_);
        if (status < 0) {
            failed_ = "cannot open [" + section + "] of " + batchIni + Status(status);
            return;
        }
        failed_.clear();
    }

    ~QualityHost() {
        if (handle_ != KT_BATCH_NO_HANDLE) KTBatchGX_Close(handle_);
        if (batchStarted_) KTBatchGX_Shutdown();
        if (libraryBegun_) KTEndLibrary(0);
    }
    QualityHost(const QualityHost &) = delete;
    QualityHost &operator=(const QualityHost &) = delete;

    const std::string &Failed() const { return failed_; }

    // Cleans the text, reads the match code, postcode and formatted lines,
    // and ends the search. A failing read gives its status.
    QualityAnswer Clean(const std::string &text) {
        QualityAnswer answer;
        char postcode[1024] = "", iso[4] = "", code[kQualityCodeSize] = "";
        int search = KT_BATCH_NO_HANDLE;
        answer.status = KTBatchGX_Clean(handle_, text.c_str(), &search, postcode, static_cast<int>(sizeof postcode),
                                        iso, code, kQualityCodeSize);
        if (answer.status >= 0) {
            answer.code = code;
            answer.postcode = postcode;
            int count = 0;
            answer.status = KTBatchGX_FormattedLineCount(search, &count);
            for (int n = 0; answer.status >= 0 && n < count; ++n) {
                line_[0] = '\0';
                answer.status = KTBatchGX_GetFormattedLine(search, n, line_, static_cast<int>(sizeof line_));
                answer.lines.emplace_back(line_);
            }
            count = 0;
            if (answer.status >= 0) answer.status = KTBatchGX_UnusedLineCount(search, &count);
            for (int n = 0; answer.status >= 0 && n < count; ++n) {
                line_[0] = '\0';
                answer.status = KTBatchGX_GetUnusedLine(search, n, line_, static_cast<int>(sizeof line_));
                answer.unused.emplace_back(line_);
            }
        }
        const int ended = KTBatchGX_EndSearch(search);
        if (answer.status >= 0 && ended < 0) answer.status = ended;
        return answer;
    }

private:
    static std::string Status(int status) {
        const char *text = KTErrMsg(status);
        std::string named = " (status " + std::to_string(status);
        if (text != nullptr && text[0] != '\0') named += std::string(": ") + text;
        return named + ")";
    }

    bool libraryBegun_ = false;
    bool batchStarted_ = false;
    int handle_ = KT_BATCH_NO_HANDLE;
    std::string failed_ = "not started";
    char line_[1024] = {};
};

// ---- running and reporting ----------------------------------------------------------

struct QualityTally {
    uint64_t outcomes[kOutcomeCount] = {};
    uint64_t inputs = 0;
    uint64_t lost = 0;  // answers that lost a typed word (QualityLostWords)
    double seconds = 0;
    std::map<std::string, uint64_t> codes;  // the codes' first four characters

    void Add(const QualityTally &other) {
        for (int o = 0; o < kOutcomeCount; ++o) outcomes[o] += other.outcomes[o];
        inputs += other.inputs;
        lost += other.lost;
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

// One answer as text: "\"input\" -> status s code c postcode [p] lines [..] [..]".
std::string QualityAnswerText(const QualityCase &c, const QualityAnswer &answer) {
    std::string text = "\"" + c.input + "\" -> status " + std::to_string(answer.status) + " code " + answer.code +
                       " postcode [" + answer.postcode + "] lines";
    for (const std::string &line : answer.lines) text += " [" + line + "]";
    text += " unused";
    for (const std::string &line : answer.unused) text += " [" + line + "]";
    return text;
}

void QualityPrintExample(const QualityClass &cls, const QualityCase &c, const QualityAnswer &answer,
                         const std::string &what) {
    std::fprintf(stderr, "%s: %s: %s\n", cls.name.c_str(), what.c_str(), QualityAnswerText(c, answer).c_str());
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
        const QualityOutcome outcome = QualityJudge(layout, c.truth, cls.inData, answer);
        ++tally.inputs;
        ++tally.outcomes[outcome];
        ++tally.codes[answer.code.substr(0, 4)];
        const std::vector<std::string> lost = answer.status < 0 ? std::vector<std::string>{} : QualityLostWords(c.input, answer);
        if (!lost.empty()) ++tally.lost;
        if (FILE *answers = QualityAnswersFile(options)) {
            std::fprintf(answers, "%s: %s\n", cls.name.c_str(), QualityAnswerText(c, answer).c_str());
        }
        const bool good = outcome == kRight || (!cls.inData && (outcome == kPartial || outcome == kNoMatch));
        if ((!good || !lost.empty()) && examples < options.examples) {
            ++examples;
            std::string what = good ? "" : kOutcomeNames[outcome];
            if (!lost.empty()) what += std::string(what.empty() ? "" : ", ") + "lost";
            for (const std::string &word : lost) what += " " + word;
            QualityPrintExample(cls, c, answer, what);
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
    std::printf("%-32s %6s %6s %6s %6s %6s %6s %6s %6s %7s %7s  %s\n", "class", "n", "right", "cwrong", "owrong",
                "part", "none", "fail", "lost", "right%", "addr/s", "match codes (first 4 characters, count)");
}

void QualityPrintRow(const std::string &name, bool inData, const QualityTally &t) {
    const uint64_t right = inData ? t.outcomes[kRight] : t.outcomes[kPartial] + t.outcomes[kNoMatch];
    const double percent = t.inputs != 0 ? 100.0 * static_cast<double>(right) / static_cast<double>(t.inputs) : 0;
    const double rate = t.seconds > 0 ? static_cast<double>(t.inputs) / t.seconds : 0;
    std::printf("%-32s %6llu %6llu %6llu %6llu %6llu %6llu %6llu %6llu %6.1f%% %7.0f  %s\n", name.c_str(),
                static_cast<unsigned long long>(t.inputs), static_cast<unsigned long long>(right),
                static_cast<unsigned long long>(t.outcomes[kConfidentWrong]),
                static_cast<unsigned long long>(t.outcomes[kOtherWrong]),
                static_cast<unsigned long long>(t.outcomes[kPartial]),
                static_cast<unsigned long long>(t.outcomes[kNoMatch]),
                static_cast<unsigned long long>(t.outcomes[kFailed]), static_cast<unsigned long long>(t.lost), percent,
                rate, QualityCodes(t.codes).c_str());
}

// Runs every class and prints its row; a group's combined row follows its
// last member, and the classes not in the data come under their own heading.
void QualityRunTable(QualityHost &host, const QualityLayout &layout, const std::vector<QualityClass> &classes,
                     const QualityOptions &options) {
    QualityPrintHeading();
    std::map<std::string, QualityTally> groups;
    bool notInDataHeading = false;
    for (size_t i = 0; i < classes.size(); ++i) {
        const QualityClass &cls = classes[i];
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

std::string QualityLayoutText(const QualityLayout &layout) {
    std::vector<std::string> lines;
    for (const std::vector<std::string> &line : layout) lines.push_back(QualityJoin(line, ","));
    return QualityJoin(lines, " / ");
}

int QualityRunGbr(const QualityOptions &options) {
    kt::test::EngineGbrBulkOptions setOptions;
    if (options.streets != 0) setOptions.streets = options.streets;
    setOptions.oneLetterAreas = options.oneLetterAreas;
    kt::test::EngineGbrBulkNames names;
    try {
        names = kt::test::MakeEngineGbrBulkNames(setOptions);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", failure.what());
        return 1;
    }
    std::string dir, error;
    if (!QualityPrepareInstallation(options, names, &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const std::string config = dir + "/ktfarol.ini";
    QualityLayout layout;
    if (!QualityReadLayout(config, kt::test::kGbrBatchSection, &layout, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const GbrQualitySet set(names);
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the set holds J, Q or Z: invented street words could be real\n");
        return 1;
    }
    QualityHost host(config, kt::test::kGbrBatchSection);
    if (!host.Failed().empty()) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", host.Failed().c_str());
        return 1;
    }
    std::printf("GBR bulk set: %zu streets of %u premises in %zu places; %u inputs per class, seed %u\n",
                names.streets.size(), names.options.premisesPerStreet, names.places.size(), options.records,
                options.seed);
    std::printf("installation %s, layout [%s] %s\n\n", dir.c_str(), kt::test::kGbrBatchSection,
                QualityLayoutText(layout).c_str());
    QualityRunTable(host, layout, set.Classes(), options);
    return 0;
}

// Writes a small set's installation into its directory below the cache
// root (anew on every run: it takes a moment), then cleans every class of
// the set through a host of that installation.
// Runs the classes of the set on the installation in dir (written, its
// language file beside its configuration).
int QualityRunInstalled(const QualityOptions &options, const std::string &dir, const std::string &name,
                        const std::string &title, const SmallQualitySet &set) {
    std::string error;
    const std::string config = dir + "/ktfarol.ini";
    QualityLayout layout;
    if (!QualityReadLayout(config, kt::test::kInstallationBatchSection, &layout, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the %s set's words leave too few syllables for invented words\n",
                     name.c_str());
        return 1;
    }
    QualityHost host(config, kt::test::kInstallationBatchSection);
    if (!host.Failed().empty()) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", host.Failed().c_str());
        return 1;
    }
    std::printf("\n%s: %zu addresses; every class runs over each address (once, or %u drawn inputs each where "
                "the class draws them): n is small, a guide to faults rather than a rate\n",
                title.c_str(), set.Size(), kQualitySmallDraws);
    std::printf("installation %s, layout [%s] %s\n\n", dir.c_str(), kt::test::kInstallationBatchSection,
                QualityLayoutText(layout).c_str());
    QualityRunTable(host, layout, set.Classes(), options);
    return 0;
}

int QualityRunSmall(const QualityOptions &options, const std::string &name, const std::string &title,
                    const std::function<void(const std::string &)> &writer, const SmallQualitySet &set) {
    std::string root, error;
    if (!kt::bench::BenchCacheRoot(&root, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = root + "/batch_quality_" + name;
    mkdir(dir.c_str(), 0777);
    if (!kt::bench::BenchWriteWithLibrary([&] { writer(dir); }, &error) ||
        !kt::bench::BenchCopyLanguageFile(dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    return QualityRunInstalled(options, dir, name, title, set);
}

// The realistic set (written once into its cache): the classes of the
// small sets over a sample of its numbered premises drawn with the seed
// (records / 10 addresses: n is records for the classes that draw inputs,
// a tenth of it for the others).
int QualityRunReal(const QualityOptions &options) {
    kt::test::EngineGbrRealOptions setOptions;
    const uint32_t premises = kt::bench::BenchEnvNumber("KT_QUALITY_PREMISES", 0);
    if (premises != 0) setOptions.premises = premises;
    kt::test::GbrPlaceList list;
    kt::test::EngineGbrRealNames names;
    std::string dir, error;
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = kQualityGenerator;
    spec.cacheName = "batch_quality_real";
    spec.streetsAsked = premises;
    if (!kt::bench::MakeRealNames(setOptions, &list, &names, &error) ||
        !kt::bench::PrepareRealInstallation(spec, names, list, &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<size_t> numbered;
    for (size_t p = 0; p < names.premises.size(); ++p)
        if (kt::test::ShapeOf(names.premises[p]) == kt::test::EngineGbrRealShape::Numbered) numbered.push_back(p);
    std::mt19937 random(options.seed);
    std::vector<kt::test::InstalledAddress> sample;
    const uint32_t wanted = std::max<uint32_t>(1, options.records / kQualitySmallDraws);
    for (uint32_t n = 0; n < wanted && !numbered.empty(); ++n)
        sample.push_back(names.Installed(numbered[random() % numbered.size()]));
    size_t largeStreets = 0;
    for (const kt::test::EngineGbrRealStreet &street : names.streets) largeStreets += street.town == names.largeTown;
    std::printf("\nGBR realistic set: %zu towns, %zu streets, %zu addresses, %zu postcodes; the largest town %s has %zu "
                "streets\n",
                names.towns.size(), names.streets.size(), names.premises.size(), names.postcodes.size(),
                names.towns[names.largeTown].name.c_str(), largeStreets);
    return QualityRunInstalled(options, dir, "real", "GBR realistic set, numbered premises drawn from it",
                               SmallQualitySet(std::move(sample), false));
}

// Whether the comma-separated list names the set (any case).
bool QualitySetChosen(const std::string &list, const std::string &name) {
    std::istringstream names(QualityUpper(list));
    for (std::string item; std::getline(names, item, ',');)
        if (QualityTrim(item) == name) return true;
    return false;
}

}  // namespace

int main() {
    const QualityOptions options;
    const char *chosen = std::getenv("KT_QUALITY_SETS");
    const std::string sets = chosen != nullptr && chosen[0] != '\0' ? chosen : "GBR,AUS,FRX";
    int status = 0;
    if (QualitySetChosen(sets, "GBR")) status |= QualityRunGbr(options);
    if (QualitySetChosen(sets, "GBRREAL")) status |= QualityRunReal(options);
    if (QualitySetChosen(sets, "AUS"))
        status |= QualityRunSmall(
            options, "aus", "AUS set (engine_aus_set.h)",
            [](const std::string &dir) { kt::test::WriteAusInstallation({dir}); },
            SmallQualitySet(kt::test::AusInstalledAddresses(), false));
    if (QualitySetChosen(sets, "FRX"))
        status |= QualityRunSmall(
            options, "frx", "FRX set (engine_frx_set.h, the French street set)",
            [](const std::string &dir) { kt::test::WriteFrxInstallation({dir}); },
            SmallQualitySet(kt::test::FrxInstalledAddresses(), true));
    return status;
}
