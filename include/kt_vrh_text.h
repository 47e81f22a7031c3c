/* Verification support library: Text scanning, white-space and number forms, and sorted OLT element arrays.
 * Shared by the verification client and the verification engine. */
#ifndef KT_VRH_TEXT_H
#define KT_VRH_TEXT_H

#include "kt_base.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
