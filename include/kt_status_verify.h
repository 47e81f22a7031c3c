/* Status codes of the verification client and support library, and the
 * codes of the verification engine that they name. */
#ifndef KT_STATUS_VERIFY_H
#define KT_STATUS_VERIFY_H

#endif
