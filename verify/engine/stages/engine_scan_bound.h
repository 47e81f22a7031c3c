// The bound on the street candidates still worth scanning once the best
// match explains the whole input. A result below a street candidate changes
// the answer only when it scores at least as much as the best or one of the
// "maybe better" rules lets it through; a lower score is neither stored
// nor merged. A complete best (below) leaves, of those rules, only the GBR
// premise rule, and that one asks for every input word as well. A result
// holds the texts of its street and the places above it, which the
// candidate's street-level mapping (the step match's map) was scored on,
// and the texts of its premise. A candidate whose street-level
// mapping leaves one of the words the best maps to its street untouched is
// not scanned: the bound takes it that such a result can reach the best's
// score only with those words, and only through its street or places, not
// through a building or organisation name below another street. Every
// candidate that reaches them (the same street again, in the same town or
// another; a street whose one word the input split or joined) is scanned
// and compared exactly as before.
#pragma once

namespace kt::engine {

struct EngineInstance;
struct StepMatch;

// Whether the best match so far is complete, in a search where the bound
// may be used: a GBR search without names, PO box forms, suppression sets
// or a preference for PO boxes, whose stage scored results already; the
// best at confidence 9, not partial and with partial matching not asked
// for, no PO box, every input word mapped through the main text of the
// data at item score 100 (one data word each, no alias, variant,
// abbreviation or stray number), nothing mismatched, missing, out of order
// or flagged.
bool BestMatchComplete(const EngineInstance *instance);

// Whether the step match may still give a result that ties with or beats
// a complete best: its own map covers every input word (token and word)
// that the best maps to a street element. A best that maps nothing to a
// street gives no bound (every candidate may).
bool StepMayRivalCompleteBest(const EngineInstance *instance, const StepMatch &step);

}  // namespace kt::engine
