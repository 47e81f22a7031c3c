// Text for the caller: the pick-list text of every entry of the current
// list, the answers of VODIZED Item (17), Format (9) and ItemText (25), the
// text of dummy entries, the unmatched-text format and the session's store
// of formatted lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// Formats every entry of the current list whose text is still empty; mode
// goes to KTFormat_CreatePicklistSpec. A failure stops the loop and is the
// answer; formatting warnings count as success.
StatusCode FormatPicklist(UFInstance *session, uint32_t mode);

// VODIZED handlers: Item (UFItemRequest), Format (UFFormatRequest) and
// ItemText (UFItemTextRequest). Each writes its status into the request.
StatusCode FormatPicklistItem(UFInstance *session, UFRequest *request);
StatusCode FormatAddress(UFInstance *session, UFRequest *request);
StatusCode UFItemText(UFInstance *session, UFRequest *request);

// The text of a dummy entry (the current list's search text or "UFText"
// text 2, then the postcode), written into the entry's sPicklist.
void CreateDummyPicklistText(UFInstance *session, PicklistItem *entry);

// The unmatched-text format: rebuilds `previous` from `format`, at most 159
// characters. "#PICKLIST#" inserts the previous text, "#UNMATCHED#" the
// unmatched text, "##" one '#'; a '#' before anything else is dropped.
// Empty format or unmatched text: the previous text unchanged. A std::string
// on the global heap: its fuzz target runs it without a start-up.
std::string ApplyUnmatchedFormat(std::string_view format, std::string_view previous, std::string_view unmatched);

// The session's store of formatted lines: line `index` gets a copy of text
// and value, the store growing as needed (-1001 on failure).
StatusCode AllocateLine(UFInstance *session, uint64_t index, const char *text, uint64_t value);
void ClearAllocations(UFInstance *session);

}  // namespace kt::capture
