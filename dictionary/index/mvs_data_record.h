// Data records of dictionary matches: reading the record a match points to
// (from the whole-file image, a cached data area, or the file through the
// instance's data-record buffer), selecting its groups by the term's
// filter and decoding the data pointers of the selected groups into the
// match's DataGroups.
#ifndef KT_MVS_DATA_RECORD_H
#define KT_MVS_DATA_RECORD_H

#include <cstdint>

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// Groups one data record can hold (its group count is a byte).
inline constexpr uint32_t kMaxRecordGroups = 255;

// Words of one data pointer of a group: position, end, then the number
// (number flag), then the extra value (extra flag).
inline uint32_t WordsPerPointer(const DataGroup &group) { return 2 + group.numberFlag + group.extraFlag; }

// Reads the data record of every dictionary match not read yet that has a
// data position and is partial exactly when partials is set; *partialsExist
// (may be null) becomes true when partials is set and some match is
// partial. Adds the selected groups to the state's group total. 0, -1001
// ("MVS: unable to allocate data groups" / "... data pointers"), or -1012
// "MVS: unable to read data record" for a record that cannot be read or
// whose counts do not fit the bytes it has.
StatusCode ReadDataRecords(MVSInstance *instance, SearchState *state, bool partials, bool *partialsExist);

// Reads one match's record: sets its groups, group count and words (kernel
// blocks the match owns; none when no group is selected) and marks it read.
// On failure the match keeps nothing.
StatusCode ReadMatchRecord(MVSInstance *instance, DictionaryMatch *match);

}  // namespace kt::mvs

#endif
