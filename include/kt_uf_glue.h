/* The capture framework's server glue: serves the data of a connection's
 * current data set to the framework once an engine has handed its results
 * over. A client opens the data set (2000), asks for data (2002: the
 * one-object reply, the children of references or the objects at them,
 * answered by 2051) and refines under positions (2005, answered by 2054);
 * the glue sends progress messages (2053) while a scan runs and stops the
 * scan when the client sends anything meanwhile. All numbers in the bodies
 * are little-endian and unaligned; texts are NUL-terminated. */
#ifndef KT_UF_GLUE_H
#define KT_UF_GLUE_H

#include "kt_base.h"
#include "kt_comms.h"

KT_BEGIN_DECLS

/* ---- Messages ------------------------------------------------------------ */
#define KT_USG_MSG_OPEN_DATA     2000u /* open the data set; the answer is the status */
#define KT_USG_MSG_GET_DATA      2002u /* data request, answered by 2051 */
#define KT_USG_MSG_ACCEPTED      2004u /* accepted and ignored */
#define KT_USG_MSG_REFINE        2005u /* refine or show-all search, answered by 2054 */
#define KT_USG_MSG_GET_DATA_EX   2007u /* 2002 with grandparent positions, answered by 2051 */
#define KT_USG_MSG_DATA_REPLY    2051u
#define KT_USG_MSG_PROGRESS      2053u /* body: one NUL, sent while a scan runs */
#define KT_USG_MSG_REFINE_REPLY  2054u
#define KT_USG_MSG_FIRST         2000u /* the glue's registered range */
#define KT_USG_MSG_LAST          2100u
#define KT_USG_MSG_VERSION       2u    /* the version of every reply */

/* The total of a list reply that describes too many matches. */
#define KT_USG_TOO_MANY          9999u
/* The first word of the one-object reply. */
#define KT_USG_ONE_OBJECT        0x00FFFFFFu

/* Registers the glue's handler for the ids 2000 to 2100 on a messaging
 * server (the server handle of KTComms code 0). Start it after the
 * housekeeping glue. 0 or the status of the registration. */
KT_API StatusCode KTUFServerGlue(CommsConnection *ptServer);

KT_END_DECLS

#endif
