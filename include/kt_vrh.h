/* The verification support library (VRH): what the verification client and
 * the verification engine share. */
#ifndef KT_VRH_H
#define KT_VRH_H

#include "kt_status_verify.h"
#include "kt_vrh_lld.h"
#include "kt_vrh_rules.h"
#include "kt_vrh_secinfo.h"
#include "kt_vrh_text.h"

#endif
