// Rewriting a located postcode in its country's standard form through a
// format's output template.
//
// Template characters:
//   N   skips source characters that are not letters or digits; then a
//       digit is copied and consumed, a numeric substitute is written as
//       its replacement and consumed; anything else writes and consumes
//       nothing
//   A   the same for a letter (copied as typed) and the alpha substitutes
//   \x  writes x
//   ~x  consumes the next source character when it equals x in any case
// Any other character is refused (KT_ERR_TOK_POSTCODE) and the walk goes
// on; an escape (\ or ~) at the very end is refused and ends the walk.
#pragma once

#include <cstddef>
#include <string_view>

#include "kt_base.h"
#include "kt_tokeniser.h"

namespace kt::tok {

// The most characters a rewritten postcode holds; what a template would
// write beyond is dropped.
inline constexpr size_t kRewrittenPostcodeMax = KT_TOK_TEXT_SIZE - 1;

// Walks the template once over the source and writes the result, cut at
// kRewrittenPostcodeMax characters and terminated, into out (at least
// KT_TOK_TEXT_SIZE bytes; it may not be the source). The substitutes and
// their replacements are the setting's (a substitute without an entry of
// its kind writes nothing). KT_OK; KT_ERR_TOK_POSTCODE (signalled once, at
// the first refused character) for a character outside the table or an
// escape at the end; KT_ERR_NO_MEMORY (signalled) when a substitution
// entry cannot be read, which ends the walk. out always holds what was
// written.
StatusCode RewritePostcode(const PostcodeSetting &setting, std::string_view outputTemplate, const char *source,
                           char *out);

}  // namespace kt::tok
