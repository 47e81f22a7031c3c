/* The drill-down server glue: serves the drill-down index of a connection's
 * current data set over the messaging layer. A client opens a database
 * (1200), searches stage-one keys (1201, answered by 1250) and steps into a
 * result (1204, answered by 1254); the glue sends progress messages (1253)
 * while it works and stops when the client sends anything meanwhile. All
 * numbers in the bodies are little-endian and unaligned; texts are
 * NUL-terminated. */
#ifndef KT_SIEVE_GLUE_H
#define KT_SIEVE_GLUE_H

#include "kt_base.h"
#include "kt_comms.h"

KT_BEGIN_DECLS

/* ---- Messages ------------------------------------------------------------ */
#define KT_SIG_MSG_OPEN         1200u /* open or switch the database */
#define KT_SIG_MSG_SEARCH       1201u /* stage-one search, answered by 1250 */
#define KT_SIG_MSG_STEP         1204u /* step into a result, answered by 1254 */
#define KT_SIG_MSG_SEARCH_REPLY 1250u
#define KT_SIG_MSG_PROGRESS     1253u /* body: one NUL */
#define KT_SIG_MSG_STEP_REPLY   1254u
#define KT_SIG_MSG_FIRST        1200u /* the glue's registered range */
#define KT_SIG_MSG_LAST         1300u
#define KT_SIG_MSG_VERSION      4u    /* sent by the client; 5 and above refused */

/* The step index that asks for the first result without bitmaps. */
#define KT_SIG_STEP_FIRST_INDEX 0xFFFFFFFEu

/* Result flags of a 1250 result added by the glue to the reader's. */
#define KT_SIG_RESULT_PLUS_FOUR      0x100u    /* a ZIP+4 result */
#define KT_SIG_RESULT_NUMBER_RANGE   0x4000u   /* with 0x10000: a ZIP+4 result whose text is a number range */
#define KT_SIG_RESULT_RANGE_TEXT     0x10000u
#define KT_SIG_RESULT_ALT_FORM       0x100000u /* the key matched an alternative form of the tag */
#define KT_SIG_RESULT_POSTCODE_ALT   0x200000u /* every reference matched a postcode tag's alternative */

/* Entry flags of a 1254 entry added by the glue to the step result's kind
 * flags (KT_SVI_ENTRY_* of kt_sieve.h). */
#define KT_SIG_ENTRY_LEAF         0x1000u    /* nothing below the entry's address */
#define KT_SIG_ENTRY_RANGE_TEXT   0x10000u   /* a PO box match with a range text */
#define KT_SIG_ENTRY_ALT_FORM     0x100000u  /* the step text matched an alternative form */
#define KT_SIG_ENTRY_POSTCODE_ALT 0x200000u  /* ... a postcode tag's alternative form */
#define KT_SIG_ENTRY_PERSONS      0x4000000u /* person objects directly below */

/* Registers the glue's handler for the ids 1200 to 1300 on a messaging
 * server (the server handle of KTComms code 0). Start it after the
 * housekeeping glue. 0 or a status. */
KT_API StatusCode KTSieveServerGlue(CommsConnection *ptServer);

KT_END_DECLS

#endif
