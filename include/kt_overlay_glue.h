/* The Overlay server glue: serves the Overlay messages (ids 1601 to 1608)
 * on a messaging server from the Overlay data files of the data set that
 * the connection's housekeeping instance has current, and describes the
 * data set's suppression sets from its specification. Start it after the
 * housekeeping glue. */
#ifndef KT_OVERLAY_GLUE_H
#define KT_OVERLAY_GLUE_H

#include "kt_base.h"
#include "kt_comms.h"

KT_BEGIN_DECLS

/* Registers the glue's handler for the ids 1601 to 1700 on a messaging
 * server (the server handle of KTComms code 0). 0 or a status. */
KT_API StatusCode KTOverlayServerGlue(CommsConnection *ptServer);

KT_END_DECLS

#endif
