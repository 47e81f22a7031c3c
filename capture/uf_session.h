// The handlers of the session entry VODIZED, one per function code, and
// the session's own helpers. Each handler writes the request's status and
// answers it; the dispatcher (uf_session_dispatch.cpp) has already checked
// that the block is there and, for every code but Open and Close, reads the
// session from the block's instance slot.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// ---- Session life, data set (uf_session_open.cpp, uf_session_country.cpp)
StatusCode UFOpen(UFOpenRequest *request);
// Close: releases everything the session owns and ends the library the
// session counted. A slot that holds no open session (none, or one closed
// already) answers -4331 and touches nothing.
StatusCode UFClose(UFRequest *request);
StatusCode UFGetCountries(UFInstance *session, UFCountriesRequest *request);
StatusCode UFGetCountry(UFInstance *session, UFCountryRequest *request);
// SetCountry: describes the data set of the identifier and, unless only a
// description is asked for, makes it the session's. A missing or empty
// identifier answers -4327 and one under which no data set is installed
// -4328, both leaving the session as it was.
StatusCode SelectCountry(UFInstance *session, UFSetCountryRequest *request);
StatusCode UFDataSet(UFInstance *session, UFDataSetRequest *request);
// Frees the data set's country data with the single-line specs and the
// layouts' specs; nothing when none is held.
void DestroyCDF(UFInstance *session);

// ---- Thin handlers (uf_session_search.cpp, uf_session_navigate.cpp,
// uf_session_values.cpp, uf_session_element.cpp)
StatusCode UFNop(UFInstance *session, UFNopRequest *request);
StatusCode UFSearch(UFInstance *session, UFSearchRequest *request);
StatusCode UFEndSearch(UFInstance *session, UFRequest *request);
// Refine: -4327 for a null text (the empty text is a refine like any
// other), before anything of the session changes.
StatusCode UFRefineSearch(UFInstance *session, UFRefineRequest *request);
StatusCode UFStepInEntry(UFInstance *session, UFStepInRequest *request);
// StepOut: -4318 when neither the framework nor the engine has a level to
// step out of (also from an engine that does not serve StepOut).
StatusCode UFStepOutLevel(UFInstance *session, UFRequest *request);
StatusCode UFGetOptions(UFInstance *session, UFOptionsRequest *request);
StatusCode UFSetOption(UFInstance *session, UFSetOptionRequest *request);
StatusCode UFPrompt(UFInstance *session, UFRequest *request);
StatusCode UFAddress(UFInstance *session, UFAddressRequest *request);
StatusCode UFSetThreshold(UFInstance *session, UFThresholdRequest *request);
StatusCode UFGetThreshold(UFInstance *session, UFThresholdRequest *request);
StatusCode UFGetSettings(UFInstance *session, UFSettingsRequest *request);
StatusCode UFSetSettings(UFInstance *session, UFSettingsRequest *request);
StatusCode UFGetComms(UFInstance *session, UFHandlesRequest *request);
StatusCode UFGetHandles(UFInstance *session, UFHandlesRequest *request);
StatusCode UFGetIOFlag(UFInstance *session, UFValueRequest *request);
StatusCode UFIOReset(UFInstance *session, UFIOResetRequest *request);
StatusCode UFCountElements(UFInstance *session, UFValueRequest *request);
StatusCode UFGetElement(UFInstance *session, UFElementRequest *request);
StatusCode UFGetUSALists(UFInstance *session, UFUsaListsRequest *request);
StatusCode UFDataRef(UFInstance *session, UFDataRefRequest *request);
// The session's StepIn into an entry of the current list, as a host's
// 40-byte StepIn request runs it (an engine that took the navigation back
// re-enters the entry this way).
StatusCode RelinquishStepIn(UFInstance *session, uint64_t entryIndex);

// ---- Prompts and pre-processing (capture/session/uf_prepro_*.cpp)
StatusCode UFGetSearchPrompt(UFInstance *session, UFSearchPromptRequest *request);
StatusCode PreprocessSearch(UFInstance *session, UFPreprocessRequest *request);
// Loads the session's search prompt for a prompt set argument (0 to 6) and
// block version; -4329 for an argument above 6 (the prompt is emptied).
StatusCode CacheSearchPrompt(UFInstance *session, uint32_t promptSet, uint32_t version);
// Frees what the prompt holds; for count > 0 prepares that many empty
// lines; a negative count only clears a record that holds nothing yet.
StatusCode UFClearSearchPrompt(SearchPrompt *prompt, int32_t count);

// ---- The session's search state (uf_session_search.cpp)
// Forgets the pick lists (whose entries point into the engine's results),
// the step levels and the search state; the engine is not asked. Called
// before a search and whenever the engine that made the results goes.
void SearchResetSession(UFInstance *session);

// ---- Initial pick-list records (uf_session_initial.cpp)
// Frees the record's entries; with a count, that many zeroed entries.
StatusCode SetInitialPicklistSize(UFInstance *session, uint32_t record, uint64_t count);
// Keeps the text of a search or refine at the first two step levels.
void StoreInitialSearchString(UFInstance *session, const char *text);
// Removes every occurrence of c from text, in place.
void RemoveCharFromString(char *text, char c);

}  // namespace kt::capture
