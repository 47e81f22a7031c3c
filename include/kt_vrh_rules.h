/* Verification support library: Priority rules compiled into the engine's byte code.
 * Shared by the verification client and the verification engine. */
#ifndef KT_VRH_RULES_H
#define KT_VRH_RULES_H

#include "kt_base.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
