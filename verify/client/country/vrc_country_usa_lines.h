// USA certified search: the address lines in the form the postal rules
// expect (firm, urbanization, primary, secondary and last line, ZIP text),
// assembled from the tokens of the input and appended to the 2803 body.
#pragma once

#include "kt_base.h"
#include "verify/client/init/vrc_send_buffer.h"

struct VRCInstance;

namespace kt::vrc {

// Longest text of one USA line in the 2803 body.
inline constexpr size_t kUsaLineMax = 1024;

// USA with Certification: assembles the lines from the tokens of the last
// tokenising, the tokeniser's parse results and skipped-part records and
// the seven USA input-specification values of the search; appends the USA
// block (the StandardizedOutputFile setting as an opaque text, firm,
// urbanization, primary, secondary and last line, ZIP text, each at most
// 1024 characters, then MatchToDTSWanted). Updates the last-line flag and
// the last-line first token of the search's input-specification values.
// 0, the status of the tokeniser's parse-results call, or the send
// buffer's -1001.
StatusCode AddUSPSBuffer(VRCInstance *ptInstance, SendBuffer &buffer);

}  // namespace kt::vrc
