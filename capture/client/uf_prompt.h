// Prompts (what the user types next below the root of a search) and the
// step-level elements of message 2005: the object levels below the data
// already known.
#pragma once

#include <array>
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
// KT_ERR_COMMS_TOO_LARGE (nothing written) when the elements do not fit.
StatusCode BuildStepLevelElements(UFInstance *session, uint8_t *body, size_t size, size_t *position, const LLD *lld,
                                  int promptOnly);
// The sum of the data set's levels over the seven prompt objects: an upper
// bound of the elements BuildStepLevelElements writes.
uint32_t CountStepLevelElements(UFInstance *session);

// The prompt of a range entry stepped into (the first range item's element).
void SetRangePrompt(UFInstance *session);
// sPrompt gets at most kPromptMaxChars characters of text; dwPromptLen its
// length.
void SetPrompt(const char *text, UFInstance *session);

// ---- Shared by the prompt files ---------------------------------------------
inline constexpr size_t kPromptMaxChars = 100;
inline constexpr size_t kPromptObjectCount = 7;
// The objects prompts and step-level elements consider, in this order:
// place, street, premise, organisation, PO box, person, postcode.
inline constexpr std::array<uint32_t, kPromptObjectCount> kPromptObjectOrder = {
    KT_OBJ_PLACE, KT_OBJ_STREET, KT_OBJ_PREMISE, KT_OBJ_ORGANISATION, KT_OBJ_POBOX, KT_OBJ_PERSON, KT_OBJ_POSTCODE};

// The session's country key of a three-letter code (as dwCountryKey holds it).
constexpr uint64_t PromptCountryKey(const char (&code)[4]) {
    return uint64_t{static_cast<unsigned char>(code[0])} << 16 | uint64_t{static_cast<unsigned char>(code[1])} << 8 |
           static_cast<unsigned char>(code[2]);
}

// The name of level 0-3 of a prompt object for the country's group; "" for
// none (also for other objects and levels).
const char *UFLevelName(uint64_t countryKey, uint32_t object, int32_t level);

// Writes sPrompt: "Enter box number" for USA with street tag 1 known,
// "Enter selection" when no named level is offered, else "Enter " and the
// names of the objects' prompt levels (index as kPromptObjectOrder; -1
// none) joined by ", " with " or " before the last.
void BuildLevelPrompt(UFInstance *session, bool streetTag1Known,
                      const std::array<int32_t, kPromptObjectCount> &promptLevels);

}  // namespace kt::capture
