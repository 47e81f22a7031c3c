// The batch search's own helpers, shared by the search, its accessors and
// their tests: the choice of the country to search against, the taking
// over of an Item answer into a slot's results, the match code and the
// retention of the input lines.
#ifndef KT_BATCH_SEARCH_H
#define KT_BATCH_SEARCH_H

#include <cstddef>
#include <cstdint>

#include "batch/batch_instance.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"

namespace kt::batch {

// Match types a search can give besides the engine's own letters.
constexpr char kMatchSearched = 'A';       // the search ran
constexpr char kMatchNotAvailable = 'C';   // the country is not open in the instance
constexpr char kMatchNoCountry = 'D';      // no country spotted and no base country
// The whole match code: letter, three one-digit numbers, three words of
// eight hexadecimal digits (longer numbers make it longer).
constexpr size_t kMatchCodeLength = 28;
// Generic information bit: the input had more fields than the retained lines.
constexpr uint64_t kGenericInputCut = 0x100;

// The country a search runs against. `spotted` is the spotter's row, or
// null when the instance does not spot. The row has EngineCountry 1 when
// no search runs; `mark` is then 'C' or 'D', else 0.
TokCountry ChooseSearchCountry(const BatchInstance &instance, const TokCountry *spotted, char *mark);

// Stores the match information entries by their id (0 to 20; other ids
// are ignored), wherever they sit in the list.
void StoreMatchInfo(SlotResults &results, const MatchInfoValue *entries, uint64_t count);
// Copies the text pointer and details of each unused input line and each
// Overlay formatting detail. -1001 when the arrays cannot be made.
StatusCode StoreUnusedLines(SlotResults &results, const UnusedLine *lines, uint64_t count);
StatusCode StoreOverlayDetails(SlotResults &results, const FormattedOverlayHit *details, uint64_t count);

// The match code of the results, cut to the buffer (size includes the
// terminator; nothing is written for size 0).
void FormatMatchCode(const SlotResults &results, char *buffer, size_t size);

}  // namespace kt::batch
#endif
