// The bound on the street candidates still worth scanning once the best
// match explains the whole input. A result below a street candidate takes
// part in the comparison with the best only when it scores at least as
// much as the best or one of the "maybe better" rules lets it through; a
// best that is complete (below) leaves, of those rules, only the GBR
// premise rule, which asks for every input word as well. So a later
// candidate can only tie with or beat a complete best by explaining the
// words the best maps to its street; a candidate whose own street-level
// mapping leaves one of those words untouched is not scanned. Every
// candidate that reaches them (the same street again, in the same town or
// another, a street whose one word the input split or joined) is scanned
// and compared exactly as before.
#pragma once

namespace kt::engine {

struct EngineInstance;
struct StepMatch;

// Whether the best match so far is complete, in a search where the bound
// may be used: a GBR search without names, PO box forms, suppression sets
// or a preference for PO boxes; the best at confidence 9, not partial and
// with partial matching not asked for, no PO box, a well-formed postcode
// typed, every input word mapped through the main text of the data at
// item score 100 (one data word each, no alias, variant, abbreviation or
// stray number), nothing mismatched, missing, out of order or flagged.
bool BestMatchComplete(const EngineInstance *instance);

// Whether the step match may still give a result that ties with or beats
// a complete best: its own map covers every input word (token and word)
// that the best maps to a street element. A best that maps nothing to a
// street gives no bound (every candidate may).
bool StepMayRivalCompleteBest(const EngineInstance *instance, const StepMatch &step);

}  // namespace kt::engine
