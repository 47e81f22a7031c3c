/* Verification support library: Reading and editing an LLD by element.
 * Shared by the verification client and the verification engine. */
#ifndef KT_VRH_LLD_H
#define KT_VRH_LLD_H

#include "kt_base.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
