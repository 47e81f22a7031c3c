/* Status of the capture framework's drill-down engine client
 * (KTUFSieveAPI). It answers -8300 to whatever it cannot serve; its texts,
 * and those of the drill-down index's codes it reports, are in module
 * "UFSVErrors" of the language resource file. */
#ifndef KT_STATUS_SIEVE_CLIENT_H
#define KT_STATUS_SIEVE_CLIENT_H

#define KT_ERR_UFSV_NOT_SERVED (-8300) /* the drill-down client does not serve the request */

#endif
