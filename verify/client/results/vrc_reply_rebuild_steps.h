// The steps of reading the engine's search reply (vrc_reply_rebuild*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/strings/kt_bytes.h"
#include "kt_base.h"
#include "verify/client/results/vrc_match.h"

struct VRCInstance;

namespace kt::vrc {

// -2475 with the detail (level 1): the reply cannot be read.
StatusCode ReplyMalformed(const char *psDetail);

// Copies at most maxChars characters of text, cut to the field, into a
// NUL-terminated field of fieldSize bytes.
void CopyReplyText(char *field, size_t fieldSize, std::string_view text, size_t maxChars);

// Reads the certified USA fields that follow a match's data into the match
// (type letter, address action, texts, data positions, values). 0 or -2475.
StatusCode ReadUsaCertifiedFields(ByteReader &reader, VRCMatch &match);

// Replaces the state code and county number texts of a certified USA match's
// data by their names and sets the case of its texts. 0, -1001, or the
// country data's status.
StatusCode TranslateUsaTexts(VRCInstance &instance, LLD &data);

// The type letter of a match that is not certified USA, from its data and
// match flags.
uint32_t DeriveTypeLetter(const LLD *data, uint64_t matchFlags);

// The unknown-premise step of a complete match: may take one unused
// component as the match's unknown premise. 0 or a word-list failure.
StatusCode TakeUnknownPremise(VRCInstance &instance, VRCMatch &match);

}  // namespace kt::vrc
