/* The single-line search: one line of free address text gives ranked
 * addresses from the dictionary indexes of a data set.
 *
 * The server side is a messaging glue (KTMorvaneServerGlue) that answers the
 * messages 2200 (initialise), 2201 (search) and 2202 (stop) of a client
 * connection with 2251 (matches) and 2252 (progress). The client side is the
 * capture framework's engine plugin for engine 3 (KTUFMorvaneAPI), driven by
 * the engine protocol of kt_engine_protocol.h. All numbers in the message
 * bodies are little-endian and unaligned; texts are NUL-terminated. */
#ifndef KT_SINGLE_LINE_H
#define KT_SINGLE_LINE_H

#include "kt_base.h"
#include "kt_comms.h"
#include "kt_engine_protocol.h"

KT_BEGIN_DECLS

/* ---- Messages ------------------------------------------------------------ */
#define KT_SL_MSG_INIT      2200u /* client to glue: settings, opens the indexes */
#define KT_SL_MSG_SEARCH    2201u /* client to glue: one search */
#define KT_SL_MSG_STOP      2202u /* client: "X" asks to stop; glue: empty stop poll */
#define KT_SL_MSG_MATCH     2251u /* glue to client: scored results */
#define KT_SL_MSG_PROGRESS  2252u /* glue to client: empty progress body */
#define KT_SL_MSG_FIRST     2200u /* the glue's registered range */
#define KT_SL_MSG_LAST      2300u
#define KT_SL_MSG_VERSION   2u    /* written by both sides; 3 and above refused */

/* Search flags of message 2201. */
#define KT_SL_SEND_BEST_ONLY  0x80u /* cache the results, send only the best rank at the end */
#define KT_SL_EXPAND_MATCHES  0x40u /* deliver what lies below a match that is not at the bottom */
#define KT_SL_EXPAND_RANGES   0x20u /* deliver each member of a range match */
#define KT_SL_HAS_SCAN_TERM   0x10u /* the last term is searched below the matches */

/* Result flags of a 2251 record. */
#define KT_SL_RESULT_BOTTOM     0x1u /* a range or leaf match */
#define KT_SL_RESULT_ALIAS      0x2u /* a term matched an alternative form of a word */
#define KT_SL_RESULT_LEAF       0x4u /* person objects lie below */
#define KT_SL_RESULT_MORE_BELOW 0x8u /* more data below than the search's maximum */

/* Search flags of the engine's Search request (UFEngineSearchRequest). */
#define KT_UF_FUZZY_EXPAND_MATCHES 0x2u
#define KT_UF_FUZZY_ELEMENT_FILTER 0x4u /* term filters are element specifiers */
#define KT_UF_FUZZY_BEST_ONLY      0x8u
#define KT_UF_FUZZY_SCAN_TERM      0x40u

/* Picklist flag of GetResult for a match with more data below than wanted. */
#define KT_UF_ITEM_FUZZY_MORE_BELOW 0x1ull
#define KT_UF_ITEM_ADDRESS_LEAF     0x4000000ull

/* Edit-distance options of GetOptions (option index). */
#define KT_SL_OPTION_MIN_DISTANCE 0u
#define KT_SL_OPTION_MAX_DISTANCE 1u

/* ---- Statuses ---------------------------------------------------------------- */
/* The glue answers KT_ERR_MVS_STOPPED (-8752), _OVERFLOW (-8753) and
 * _TIME_LIMIT (-8754) of kt_status_mvs.h, and this one: */
#define KT_ERR_SL_NOT_INITIALISED (-8751) /* a search before any 2200 on the connection */

/* The client plugin's own (texts in the language file's "MVCErrors"). */
#define KT_ERR_MVC_NOT_STARTED   (-8650) /* the library is not started */
#define KT_ERR_MVC_BAD_FUZZINESS (-8652) /* bad search intensity or option value order */
#define KT_ERR_MVC_NO_TERM       (-8653) /* warning: the text holds no term with a letter or digit */
#define KT_ERR_MVC_RECEIVE       (-8654) /* a reply could not be stored */
#define KT_ERR_MVC_TOO_MANY      (-8655) /* warning: too many matches */
#define KT_ERR_MVC_STOPPED       (-8660) /* warning: the server stopped the search */
#define KT_ERR_MVC_TIME_LIMIT    (-8661) /* the server's time limit was reached */

/* ---- Entries ------------------------------------------------------------------- */

/* Registers the glue's handler for the ids 2200 to 2300 on a messaging
 * server (the server handle of KTComms code 0). Start it after the
 * housekeeping glue. 0 or a status. */
KT_API StatusCode KTMorvaneServerGlue(CommsConnection *ptServer);

/* The engine plugin for engine 3: runs the block's UFEngineFunction code.
 * The status is left in the block and also returned. */
KT_API StatusCode KTUFMorvaneAPI(UFEngineRequest *ptRequest);

KT_END_DECLS

#endif
