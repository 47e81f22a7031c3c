// Postcode splitting, shared between its files: the partial postcode
// search terms added after a located postcode, and the further postcodes
// split off earlier tokens. SplitPostcode itself is declared in
// tok_internal.h.
#pragma once

#include <cstdint>

#include "tokeniser/tok_internal.h"

namespace kt::tok {

// Token lists are told apart by the fixed mask: the engine list of a token
// without fixed elements, the fixed list otherwise.
inline uint32_t PostcodeListKind(const Token &token) {
    return token.qwFixedMask == 0 ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED;
}

// A format read in place from the setting's list, given back when the
// lock ends. format is NULL when the entry cannot be read.
class PostcodeFormatLock {
public:
    PostcodeFormatLock(HLIST list, uint64_t index);
    ~PostcodeFormatLock();
    PostcodeFormatLock(const PostcodeFormatLock &) = delete;
    PostcodeFormatLock &operator=(const PostcodeFormatLock &) = delete;
    const PostcodeFormat *format = nullptr;

private:
    HLIST list_;
    uint64_t index_;
};

// Reads the format or signals -1001 "TOK: Unable to lock postcode format
// list" (KT_OK with lock.format set, or the status).
StatusCode LockPostcodeFormat(const PostcodeFormatLock &lock);

// Appends the country data's partial postcode search terms after the
// postcode token: for each entry the characters of the token's normalised
// text from its first to its last position (counted from 1) become a new
// token that follows the postcode token and carries the entry's element
// alone. FRX instances give no terms for texts beginning with "00" or
// "99", end every term at position 3 for "97" and "98" (not followed by
// "0"), and set bit 4 of postcodeFlags when neither element mask of the
// token is exactly the postcode object. When the token table is full the
// term is skipped and the token left as it was. 0, or the status of a
// country data accessor.
StatusCode AddPartialPostcodeTerms(TokeniserInstance &instance, uint32_t token);

// With findMultiples on, after a whole postcode was located in a token
// other than the first: splits off the postcodes that stand alone in
// earlier tokens (whole, without mistakes, or with the located postcode's
// text), each with its format's elements and its partial terms. 0, or the
// first failure.
StatusCode SplitFurtherPostcodes(TokeniserInstance &instance, const PostcodeSetting &setting);

}  // namespace kt::tok
