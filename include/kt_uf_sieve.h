/* The drill-down engine client: the engine plugin KTUFSieveAPI of engine 2
 * of the capture framework. It opens the data set at the drill-down glue,
 * sends each search text and each step into a result as a message, keeps
 * every reply on a stack of result levels and answers the framework's
 * engine requests from it; stage-two results are handed over to the
 * framework. Interactive capture only.
 *
 * The instance (SieveClientInstance) is opaque here. */
#ifndef KT_UF_SIEVE_H
#define KT_UF_SIEVE_H

#include "kt_base.h"
#include "kt_engine_protocol.h"
#include "kt_status_sieve_client.h"

KT_BEGIN_DECLS

typedef struct SieveClientInstance SieveClientInstance;

/* Library name and version under which the client registers itself. */
#define KT_USV_LIBRARY_NAME    "ktusvLD"
#define KT_USV_LIBRARY_VERSION "4.00"

/* Bits of the open answer (the instance's dwCountryFlags). */
#define KT_USV_COUNTRY_NO_ORGS     0x2ull /* the data set has no organisations */
#define KT_USV_COUNTRY_NO_PO_BOXES 0x4ull /* the data set has no PO boxes */

/* Search modes (option 1, the settings record's mode). */
#define KT_USV_MODE_STREETS 0u
#define KT_USV_MODE_ORGS    1u
#define KT_USV_MODE_POBOXES 2u
#define KT_USV_MODE_MERGED  3u

/* Options of GetOptions and SetOption. */
#define KT_USV_OPTION_THRESHOLD 0u
#define KT_USV_OPTION_MODE      1u

/* Runs the block's UFEngineFunction code (10-34 as the engine protocol
 * lists them). The status is written into the block and also returned;
 * any code the client does not serve answers -8300 with an empty detail.
 * OpenEngine stores the new instance where the block says only when it
 * succeeds; CloseEngine frees it. No exception leaves this function. */
KT_API StatusCode KTUFSieveAPI(UFEngineRequest *ptRequest);

KT_END_DECLS

#endif
