/* Verification support library: Classification of secondary-address text.
 * Shared by the verification client and the verification engine. */
#ifndef KT_VRH_SECINFO_H
#define KT_VRH_SECINFO_H

#include "kt_base.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
