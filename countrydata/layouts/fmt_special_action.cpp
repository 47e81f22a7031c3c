// Applying one special abbreviation action to an over-long line: every
// allowed occurrence of each entry is recorded first, then the recorded
// matches are replaced until the line fits.
#include <cstring>

#include "countrydata/layouts/fmt_special.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

constexpr const char *kMatchListFailure = "CDF: Creating abbreviation match list";

// One recorded match: where the entry's from-text stood when the line was
// scanned, and the order in which it was found.
struct SpecialAbbrevMatch {
    uint64_t qwPosition;
    uint64_t qwSequence;
    SpecialAbbrevEntry tEntry;
};

int CompareMatchPositions(const void *key, const void *entry, void *) {
    const auto *a = static_cast<const SpecialAbbrevMatch *>(key);
    const auto *b = static_cast<const SpecialAbbrevMatch *>(entry);
    if (a->qwPosition != b->qwPosition) return a->qwPosition < b->qwPosition ? -1 : 1;
    if (a->qwSequence != b->qwSequence) return a->qwSequence < b->qwSequence ? -1 : 1;
    return 0;
}

// Owns the match list for the length of one action.
class MatchList {
public:
    explicit MatchList(bool sorted)
        : list_(_ListCreate(sorted ? 0 : KT_LIST_UNSORTED, sorted ? &CompareMatchPositions : nullptr,
                            sizeof(SpecialAbbrevMatch), nullptr)) {}
    ~MatchList() { KTListDelete(list_); }
    MatchList(const MatchList &) = delete;
    MatchList &operator=(const MatchList &) = delete;
    HLIST get() const { return list_; }

private:
    HLIST list_;
};

// Records every allowed occurrence of each usable entry, in entry order.
StatusCode RecordMatches(HLIST entries, const char *text, size_t length, uint32_t width, HLIST matches) {
    uint64_t count = 0;
    KTListEntries(entries, &count);
    uint64_t sequence = 0;
    for (uint64_t i = 0; i < count && length >= width; ++i) {
        const auto *entryText = static_cast<const char *>(KTListLock(entries, i));
        if (entryText == nullptr) continue;
        SpecialAbbrevMatch match{};
        const bool usable = ReadSpecialAbbrevEntry(entryText, &match.tEntry);
        KTListUnLock(entries, i);
        if (!usable) continue;
        for (size_t at = FindSpecialAbbrevMatch(text, length, match.tEntry, 0); at < length;
             at = FindSpecialAbbrevMatch(text, length, match.tEntry, at + 1)) {
            match.qwPosition = at;
            match.qwSequence = sequence++;
            if (_ListAdd(matches, &match, nullptr) != KT_OK) return _ErrorSignal(KT_ERR_NO_MEMORY, kMatchListFailure, 1);
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode ApplySpecialAbbrevAction(HLIST entries, char **text, uint32_t width, int64_t mode, uint64_t *lineFlags) {
    const MatchList matches((mode & kSpecialModeSortByPosition) != 0);
    if (matches.get() == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kMatchListFailure, 1);
    size_t length = std::strlen(*text);
    StatusCode status = RecordMatches(entries, *text, length, width, matches.get());
    if (status != KT_OK) return status;

    uint64_t count = 0;
    KTListEntries(matches.get(), &count);
    int64_t correction = 0;   // characters removed so far (mode bit 0x2)
    for (uint64_t m = 0; m < count && length > width; ++m) {
        SpecialAbbrevMatch match{};
        if (KTListGet(matches.get(), m, &match) != KT_OK) continue;
        if (FindSpecialAbbrevMatch(*text, length, match.tEntry, 0) == length) continue;
        const int64_t at = static_cast<int64_t>(match.qwPosition) - correction;
        if (at < 0 || static_cast<int64_t>(match.qwPosition) < correction) continue;
        const size_t before = length;
        bool replaced = false;
        status = ReplaceSpecialAbbrev(text, &length, static_cast<size_t>(at), match.tEntry, &replaced);
        if (status != KT_OK) return status;
        if (!replaced) continue;   // another word stands there now
        *lineFlags |= KT_FADDR_LINE_ABBREVIATED;
        if ((mode & kSpecialModeCorrect) != 0) correction += static_cast<int64_t>(before) - static_cast<int64_t>(length);
    }
    return KT_OK;
}

}  // namespace kt::cdf
