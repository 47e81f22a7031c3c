// The single-line search glue's message side: the per-connection instance
// (found, made, destroyed), the two message functions and the sends that
// the stop poll and the result sending share.
#ifndef KT_SLG_MESSAGES_GLUE_H
#define KT_SLG_MESSAGES_GLUE_H

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dictionary/glue/slg_glue.h"
#include "kt_comms.h"

namespace kt::slg {

// The polls' spacing in ms (1000). Tests lower it to make every check of
// the engine poll, so that a stop or time limit shows on a small data set.
extern uint64_t g_slgPollIntervalMs;

// The instance attached to the connection, or none.
MorvaneGlueInstance *FindInstance(CommsConnection *connection);
// The attached instance, made and attached when there is none. 0 or -1001.
StatusCode GetOrCreateInstance(CommsConnection *connection, MorvaneGlueInstance **out);
// The destroy operation of the attached value: closes and frees all.
void DestroyInstance(void *value);

// Opens the connection's data set and its dictionary indexes; on success
// replaces the instance's store, index set, server instance and data id,
// on failure keeps them and closes what this attempt opened.
StatusCode OpenIndexes(MorvaneGlueInstance &instance);

// Message 2200 and 2201 with their whole bodies already read.
StatusCode InitialiseMessage(CommsConnection *connection, std::span<const uint8_t> body);
StatusCode SearchMessage(CommsConnection *connection, uint32_t version, std::span<const uint8_t> body);

// Dictionary terms of a search that may stay without a match: 0 for fewer
// than 3, else (c + (c & 1) - 2) / 2 (3 or 4 give 1, 5 or 6 give 2).
uint32_t AllowedMisses(uint32_t dictionaryTerms);
// A term's largest edit distance: the message's, at most half (rounded
// down) the word's non-blank characters.
uint32_t TermMaxEdits(uint32_t maxEdits, std::string_view word);

// Sends a body to the client as message id, version 2, send only.
StatusCode SendToClient(CommsConnection *connection, uint32_t id, const void *body, uint64_t length);

}  // namespace kt::slg

#endif
