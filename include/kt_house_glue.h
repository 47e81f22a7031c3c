/* The housekeeping server glue: serves the housekeeping messages (ids 1400
 * to 1416) on a messaging server with the housekeeping engine, keeps one
 * glue instance (and with it one server housekeeping instance) per client
 * connection, and takes part in the server's administration with its data
 * management values. Other server glues find their data through the
 * housekeeping instance of the connection they serve. */
#ifndef KT_HOUSE_GLUE_H
#define KT_HOUSE_GLUE_H

#include "kt_base.h"
#include "kt_comms.h"
#include "kt_house.h"

KT_BEGIN_DECLS

/* Starts the housekeeping side on a messaging server (the server handle of
 * KTComms code 0): registers the component, starts the engine and its
 * caches, registers the handler for the ids 1400 to 1500 and checks that a
 * temporary file can be made. Called once per server. 0 or a status. */
KT_API StatusCode KTHousekeepingServerGlue(CommsConnection *ptServer);

/* For a server-side connection: the server housekeeping instance of its
 * glue instance in *pptInstance (owned by the glue; valid until the
 * connection closes). A failing read of the connection's attached value is
 * returned; a connection that has sent no housekeeping message gives -8503
 * (raised). *pptInstance is NULL on failure. Never makes a glue instance. */
KT_API StatusCode KTHsg_GetServerInstance(CommsConnection *ptConnection, HouseInstance **pptInstance);

/* Does nothing. */
KT_API void KTHSGLD_ResourceDummy(void);

KT_END_DECLS

#endif
