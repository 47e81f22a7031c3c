// The scan-term pass: the search's ScanTerm (a text expected below the
// matched address, e.g. a sub-building or organisation) is looked for in the
// tags below each valid result. A candidate equal to the whole scan term
// adds 100 to the result's score sum; failing that, one found through the
// scan term's digit-bearing word (or its last word) adds 75. Each hit is a
// new result that replaces the one scanned.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "dictionary/glue/slg_score.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_store.h"

namespace kt::slg {
namespace {

constexpr char kSlgSubItemSpace = 17;
constexpr uint32_t kSlgPartEmptyNumber = 2;
constexpr uint32_t kSlgScoreWhole = 100;
constexpr uint32_t kSlgScoreWord = 75;
constexpr uint32_t kSlgScanPollEvery = 1000;
// Version of the callback scan request without an end callback.
constexpr uint32_t kSlgCallbackScanVersion = 2;

struct SlgScanPass {
    SlgMatchContext *context = nullptr;
    SingleLineResult *scanned = nullptr;
    SingleLineResult *found = nullptr;  // new results, newest first
    bool wordPass = false;
    uint64_t calls = 0;
    StatusCode failure = KT_OK;
};

bool SlgIsText(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Letters and digits of both texts equal, case ignored.
bool SlgEqualLetters(const char *a, const char *b) {
    for (;;) {
        while (*a != '\0' && !SlgIsText(*a)) ++a;
        while (*b != '\0' && !SlgIsText(*b)) ++b;
        if (*a == '\0' || *b == '\0') return *a == *b;
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
        ++a;
        ++b;
    }
}

// The candidate's last word: behind its last blank or byte 17.
const char *SlgLastWord(const char *text) {
    const char *last = text;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == ' ' || *p == kSlgSubItemSpace) last = p + 1;
    }
    return last;
}

StatusCode SlgPollCounted(SlgScanPass &pass) {
    if (++pass.calls % kSlgScanPollEvery != 0) return KT_OK;
    return PollIfDue(*pass.context->instance);
}

// The whole scan term against a candidate part.
StatusCode SlgWholeTest(void *user, uint32_t part, uint32_t objectCode, const char *search, const char *data,
                        int *result, void ** /*userPointer*/) {
    auto &pass = *static_cast<SlgScanPass *>(user);
    *result = 0;
    const StatusCode status = SlgPollCounted(pass);
    if (status != KT_OK) return status;
    if (objectCode == KT_OBJ_POBOX || part == kSlgPartEmptyNumber) return KT_OK;
    *result = SlgEqualLetters(search != nullptr ? search : "", data != nullptr ? data : "") ? 1 : 0;
    return KT_OK;
}

// The chosen word alone against a candidate part.
StatusCode SlgWordTest(void *user, uint32_t part, uint32_t /*objectCode*/, const char *search, const char *data,
                       int *result, void ** /*userPointer*/) {
    auto &pass = *static_cast<SlgScanPass *>(user);
    const StatusCode status = SlgPollCounted(pass);
    if (status != KT_OK) return status;
    *result = 1;
    if (search == nullptr || data == nullptr || search[0] == '\0' || data[0] == '\0') return KT_OK;
    if (part == 0) {
        const size_t length = std::strlen(data);
        if (data[length - 1] == ' ' || data[length - 1] == kSlgSubItemSpace) return KT_OK;
        *result = SlgEqualLetters(search, SlgLastWord(data)) ? 1 : 0;
    } else if (part == 1) {
        *result = SlgEqualLetters(search, data) ? 1 : 0;
    }
    return KT_OK;
}

uint64_t SlgHighestPosition(const LLD *lld, uint64_t start) {
    uint64_t highest = start;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) highest = std::max(highest, object->pptLevel[l]->dwPos);
        }
    }
    return highest;
}

StatusCode SlgOnScanHit(void *user, LLD *lld, void * /*userPointer*/, int leaf) {
    auto &pass = *static_cast<SlgScanPass *>(user);
    const SingleLineResult &from = *pass.scanned;
    SingleLineResult *made = NewResult();
    if (made == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate result", 1);
    made->alternativeForm = from.alternativeForm;
    made->unmatchedMask = from.unmatchedMask;
    made->matchedPieces = from.matchedPieces;
    made->unmatchedPieces = from.unmatchedPieces;
    made->rangeFlag = leaf != 0 ? 1 : 0;
    made->leaf = made->rangeFlag;
    made->valid = 1;
    made->scanTermMatched = 1;
    made->scoreSum = from.scoreSum + (pass.wordPass ? kSlgScoreWord : kSlgScoreWhole);
    made->dataPosition = SlgHighestPosition(lld, from.dataPosition);
    const StatusCode status = CombineLLData(pass.context->instance->store, from.data, lld, &made->data);
    if (status != KT_OK) {
        FreeResult(made);
        return status;
    }
    made->ownsData = true;
    made->next = pass.found;
    pass.found = made;
    return KT_OK;
}

StatusCode SlgRunScan(SlgScanPass &pass, const char *text, uint64_t mask) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kSlgCallbackScanVersion;
    request.dwFunction = KT_LL2_CALLBACK_SCAN;
    request.pvInstance = pass.context->instance->store;
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(text);
    KT_LL2_SLOT(&request, 6) = pass.scanned->dataPosition;
    KT_LL2_SLOT(&request, 7) = mask;
    KT_LL2_SLOT(&request, 10) = reinterpret_cast<uint64_t>(&pass);
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(pass.wordPass ? &SlgWordTest : &SlgWholeTest);
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&SlgOnScanHit);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// The word of the scan term that holds its first digit, else its last word.
kt::String SlgChosenWord(const kt::String &term) {
    size_t at = term.find_first_of("0123456789");
    if (at == std::string::npos) {
        size_t end = term.find_last_not_of(" \t");
        if (end == std::string::npos) return {};
        at = end;
    }
    size_t start = term.find_last_of(" \t", at);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = term.find_first_of(" \t", at);
    if (end == std::string::npos) end = term.size();
    return term.substr(start, end - start);
}

uint64_t SlgFilterMask(const kt::Vector<uint8_t> &filter) {
    if (filter.empty() || filter[0] == 0) return 0;
    uint64_t mask = 0;
    const size_t count = std::min<size_t>(filter[0], (filter.size() - 1) / 3);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t code = filter[1 + 3 * i];
        if (code < 64) mask |= uint64_t{1} << code;
    }
    return mask;
}

}  // namespace

StatusCode SlgScanTermPass(SlgMatchContext &context) {
    const SlgScanTerm &term = context.instance->scanTerm;
    const kt::String word = SlgChosenWord(term.word);
    const uint64_t mask = SlgFilterMask(term.filter);
    SingleLineResult *found = nullptr;
    StatusCode status = KT_OK;
    for (SingleLineResult *result = &context.first; result != nullptr && status == KT_OK; result = result->next) {
        if (result->valid == 0) continue;
        SlgScanPass pass;
        pass.context = &context;
        pass.scanned = result;
        pass.found = found;
        status = SlgRunScan(pass, term.word.c_str(), mask);
        if (status == KT_OK && pass.found == found) {
            pass.wordPass = true;
            status = SlgRunScan(pass, word.c_str(), mask);
        }
        if (pass.found != found) result->valid = 0;
        found = pass.found;
    }
    // The new results join the end of the list, most recent first.
    SingleLineResult *tail = &context.first;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = found;
    return status;
}

}  // namespace kt::slg
