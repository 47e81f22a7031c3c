// The index of the key names of one ini text: every key line's name,
// folded to upper case and hashed. A lookup of a name that the text does
// not hold in any section is then answered without scanning the text.
// Hash collisions only cost a real lookup, so answers stay exactly those of
// the ini layer.
#pragma once

#include "kt_ini.h"

namespace kt::cdf {

struct KeyIndex;

// Indexes the text that env holds now. 0 and the index in *out (owned by
// the caller: DeleteKeyIndex), or -1001 (signalled) with *out null.
StatusCode BuildKeyIndex(const IniEnv *env, KeyIndex **out);

// Frees the index; gives null. Null is accepted.
KeyIndex *DeleteKeyIndex(KeyIndex *index);

// False only when a lookup of the key through env's key prefix and mode
// (the prefixed name, and with KT_INI_PLAIN_KEY the plain one, each cut to
// 39 characters) cannot find anything in any section. True whenever the
// index cannot tell: another environment, or a text that moved or changed
// its length since the index was built. A text changed in place keeping its
// length is not noticed: the owner drops the index before changing it.
bool MayHoldKey(const KeyIndex *index, const IniEnv *env, const char *key);

}  // namespace kt::cdf
