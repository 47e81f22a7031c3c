// Prompts (what the user types next below the root of a search) and the
// step-level elements of message 2005: the object levels below the data
// already known.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// VODIZED Prompt (12) when the framework holds the results: one line, or the
// arguments untouched when there is no prompt.
StatusCode UFGetPrompt(UFInstance *session, UFRequest *request);

// Leaves the prompt in sPrompt. Unless promptOnly, writes the u16 count and
// the {u16 object, u16 level, u16 0xFFFF} elements at *position of body
// (size bytes; the caller sizes it from CountStepLevelElements) and advances
// *position. lld: the known data, or null for the current list's.
StatusCode BuildStepLevelElements(UFInstance *session, uint8_t *body, size_t size, size_t *position, const LLD *lld,
                                  int promptOnly);
// The sum of the data set's levels over the seven prompt objects: an upper
// bound of the elements BuildStepLevelElements writes.
uint32_t CountStepLevelElements(UFInstance *session);

void SetRangePrompt(UFInstance *session);
void SetPrompt(const char *text, UFInstance *session);

}  // namespace kt::capture
