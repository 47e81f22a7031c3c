/* The verification engine's server glue: serves the verification searches
 * of a connection's current data set over the messaging layer. A client
 * initialises its engine instance (2802), then sends search requests (2803)
 * and ZIP-to-delivery-position requests (2804). While a search runs the
 * glue sends "START" (2853), progress texts (2852) and engine log text
 * (2856) without waiting, and stops the search when the client sends any
 * message meanwhile. A search reply of any size goes out as pieces of
 * 262,143 bytes (2857) followed by the last piece (2851). All numbers in
 * the bodies are little-endian and unaligned; texts are NUL-terminated. The
 * message version of a request is not examined. */
#ifndef KT_VIREON_GLUE_H
#define KT_VIREON_GLUE_H

#include "kt_base.h"
#include "kt_comms.h"

KT_BEGIN_DECLS

/* ---- Messages ------------------------------------------------------------ */
#define KT_VRG_MSG_FIRST          2801u /* the glue's registered range */
#define KT_VRG_MSG_LAST           2900u
#define KT_VRG_MSG_INITIALISE     2802u /* initialise the connection's engine instance */
#define KT_VRG_MSG_SEARCH         2803u /* search, answered by 2857 ... 2851 */
#define KT_VRG_MSG_ZIP_TO_DTS     2804u /* ZIP and plus-four to data positions, answered by 2855 */
#define KT_VRG_MSG_REPLY_LAST     2851u /* the last (or only) piece of a search reply */
#define KT_VRG_MSG_PROGRESS       2852u /* progress text with its NUL */
#define KT_VRG_MSG_START          2853u /* "START" with its NUL: a search begins */
#define KT_VRG_MSG_ZIP_REPLY      2855u /* u16 count, count x u32 data position */
#define KT_VRG_MSG_LOG            2856u /* engine log text */
#define KT_VRG_MSG_REPLY_PIECE    2857u /* a piece of KT_VRG_REPLY_PIECE bytes of a search reply */

/* Size of every search reply piece but the last. */
#define KT_VRG_REPLY_PIECE        262143u

/* Registers the component ("KTVRGLD" "1.00"), starts the verification
 * support library and the USPS component's handler (ids 2901-3000) on the
 * server, then registers the glue's handler for the ids 2801 to 2900 on a
 * messaging server (the server handle of KTComms code 0). Start it after
 * the housekeeping glue: a connection is served only once its housekeeping
 * instance has a current data set (else -8503). 0, or the status of the
 * USPS start (the range is then not registered) or of the registration. */
KT_API StatusCode KTVireonServerGlue(CommsConnection *ptServer);

/* Does nothing; names the component. */
KT_API void KTVRGLD_ResourceDummy(void);

KT_END_DECLS

#endif
