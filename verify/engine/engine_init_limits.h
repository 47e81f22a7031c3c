// Telling a request that the engine cannot hold from a malformed one, once
// the decoder refused the body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/client/init_buffer_codec.h"

namespace kt::engine {

// When the decoder stopped at a count beyond what the engine holds (more
// than one searched suppression set, more than 32 rules of a set, more than
// 624 items, more than 3120 map entries, more than 20 stages), the detail
// text of that refusal; otherwise none (the body is malformed). record is
// what the decoder read before it stopped at failedSection.
const char *InitialiseLimitExceeded(const uint8_t *body, size_t size, const kt::vrc::InitialiseRecord &record,
                                    uint32_t failedSection);

}  // namespace kt::engine
