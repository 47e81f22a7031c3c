// Search pre-processing inside the framework: the pieces that the prompt
// lines stage (uf_prepro_search.cpp) and the US line rewriting
// (uf_prepro_usa.cpp) share. Working texts grow as needed; the only cut is
// the one made when the result is copied to the caller's output buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/uf_instance.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_list.h"

namespace kt::capture {

// The two switches of the US pre-processing (settings ini, application
// section; both off by default).
struct UsaPreproSettings {
    bool useFilters = false;       // USAPreProUseFilt: element filters after the US parts
    bool premiseSeparate = false;  // USAPreProPremSep: the premise number is a term of its own
};

// The descriptor lists the US pre-processing reads: string lists whose
// entries are comma-separated synonyms, the first one the standard form.
struct UsaDescriptorLists {
    HLIST street = nullptr;
    HLIST subPremises = nullptr;
};

// The session's data set is the US one.
bool UsaIsSessionUsa(const UFInstance *session);

// The two switches from the session's settings ini; off without one.
UsaPreproSettings UsaReadSettings(const UFInstance *session);

// Fills whichever of the session's descriptor lists is missing or empty
// from the country data's lists and hands out the session's lists. 0, or
// -1001 when a list cannot be made (the lists then hold what they could).
StatusCode UsaEnsureDescriptorLists(UFInstance *session, UsaDescriptorLists *lists);

// Rewrites one prompt line for a US search into its premise, street and
// sub-premise parts: the line receives the premise and street parts, the
// sub-premise part is added to *subPremise (after a comma when it already
// holds a text). preProFilters: the line's five comma-separated filters
// (premise, street 1 and 2, sub-premise 1 and 2), may be null. A PO box line
// is only normalised. -1001 when working memory runs out; the line then
// keeps its text.
StatusCode UsaPreprocessLine(kt::String *line, const char *preProFilters, const UsaPreproSettings &settings,
                             const UsaDescriptorLists &lists, kt::String *subPremise);

// The prompt lines stage over the session's loaded search prompt: input
// cut at the separator into lines, typed filters removed, US lines
// rewritten, each line written with its filter; the collected sub-premise
// text last. Adds KT_UF_PREPRO_SUB_PREMISE to *flags when that text was
// appended. Working memory running out throws std::bad_alloc, which
// PreprocessSearch turns into -1001.
StatusCode PreprocessPromptLines(UFInstance *session, std::string_view input, char separator, uint32_t promptSet,
                                 kt::String *output, uint64_t *flags);

}  // namespace kt::capture
