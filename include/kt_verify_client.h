/* The verification client: the engine plugin KTUFVireonAPI through which
 * the capture framework opens the verification engine for batch cleaning
 * (engine 4) and interactive verification (engine 5), searches it and
 * reads its matches; the match list operations that the rebuild of the
 * engine's reply and the post-processing use; the process-wide trace mask.
 *
 * VRCInstance (one opened engine) and VRCMatch (one returned match) are
 * opaque here. */
#ifndef KT_VERIFY_CLIENT_H
#define KT_VERIFY_CLIENT_H

#include "kt_base.h"
#include "kt_engine_protocol.h"
#include "kt_status_verify.h"

KT_BEGIN_DECLS

typedef struct VRCInstance VRCInstance;
typedef struct VRCMatch VRCMatch;

/* Trace bits of gdwTracing. */
#define KT_VRC_TRACE_SEARCH   0x1u  /* search texts, placeholders, time-outs */
#define KT_VRC_TRACE_TOKENISE 0x2u  /* the tokeniser's own trace */
#define KT_VRC_TRACE_TEXT     0x8u  /* search texts */

/* Process-wide trace mask of the verification client (set from the
 * settings key BatchTrace). */
KT_API extern uint32_t gdwTracing;

/* The engine plugin: runs the block's UFEngineFunction code for engines 4
 * and 5. The status is written into the block and also returned.
 * -12104 while the library is not started; -4320 (no message) for a code
 * the plugin does not serve. OpenEngine stores the new instance in the
 * place the block names also when it fails; CloseEngine frees it. */
KT_API StatusCode KTUFVireonAPI(UFEngineRequest *ptRequest);

/* Makes the match list hold exactly qwCount records: new records are
 * zeroed, those present keep their contents. -1001 when memory runs out
 * (the list unchanged). */
KT_API StatusCode VRCAddMatch(VRCInstance *ptInstance, uint64_t qwCount);

/* Frees what match qwIndex owns, moves the later records down by one and
 * decrements the count. Nothing for an index past the count. */
KT_API void VRCDestroyMatch(VRCInstance *ptInstance, uint64_t qwIndex);

/* Destroys every match (last to first) and every suppression match, frees
 * both lists and sets the reply's verify level to 0. */
KT_API void DestroyMatches(VRCInstance *ptInstance);

/* Non-zero when the match's data has a tag with a match number (not
 * 0xffff) whose matched alternative is a public alias: counting the
 * alternative separators (bytes 5 and 11) of the tag text from its start
 * until as many as the match number were seen or the text ends, the last
 * one seen is byte 5. */
KT_API int IsPublicAliasMatch(const VRCMatch *ptMatch);

KT_END_DECLS

#endif
