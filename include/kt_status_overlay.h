/* Status codes of the Overlay data file reader KTWD2Api and its data
 * plugins (range -2311 to -2300). Their texts are in the module
 * "KTWDP_ErrMsg" of the language file. */
#ifndef KT_STATUS_OVERLAY_H
#define KT_STATUS_OVERLAY_H

#define KT_ERR_WD2_BAD_FUNCTION    (-2300) /* unassigned function code of KTWD2Api, or an unknown plugin request */
#define KT_ERR_WD2_NOT_STARTED     (-2301) /* the library is not started */
#define KT_ERR_WD2_EMPTY_ENTRY     (-2302) /* an empty entry, a range offset outside its range entry, or record
                                              bits that do not have the form their set needs */
#define KT_ERR_WD2_NO_CODE         (-2303) /* bits that no code of a code table matches */
#define KT_ERR_WD2_NO_PLUGIN       (-2304) /* no data plugin for the set code */
#define KT_ERR_WD2_SET_OPEN        (-2305) /* the set is open already */
#define KT_ERR_WD2_NAME_OUTSIDE    (-2306) /* a set name that leaves the reader's directory */
#define KT_ERR_WD2_NAME_FORM       (-2307) /* a set name beginning with '$' or '!' (another directory) */
#define KT_ERR_WD2_BAD_DATA_ID     (-2308) /* no data id, or one of other than letters and digits */
#define KT_ERR_WD2_NO_PLUGIN_DATA  (-2309) /* no or unusable data block for the plugin */
#define KT_ERR_WD2_PAST_PLUGIN_DATA (-2310) /* a record refers past the plugin's data or code tables */
#define KT_ERR_WD2_VERSION         (-2311) /* file version 3 or more */

/* Status codes of the Overlay client KTDCPApi and the Overlay server glue
 * (range -2911 to -2900). Their texts are in the module "errDCP". */
#define KT_ERR_DCP_BAD_FUNCTION    (-2900) /* unassigned function code of KTDCPApi */
#define KT_ERR_DCP_NOT_STARTED     (-2901) /* the library is not started, or a connection without housekeeping */
#define KT_ERR_DCP_POSITION_RANGE  (-2902) /* a data position of 2^32 or more, which the lookup message cannot carry */
#define KT_ERR_DCP_NO_GLUE_HANDLE  (-2903) /* the glue handle was not created, or an initialise-and-list body too large */
#define KT_ERR_DCP_NO_GLUE         (-2904) /* no glue instance on the connection, or a body of the wrong size or form */
#define KT_ERR_DCP_BAD_GLUE_HANDLE (-2905) /* an unknown or free glue handle */
#define KT_ERR_DCP_TRANSACTION     (-2906) /* a message transaction failed, no table entry, or the set did not open */
#define KT_ERR_DCP_NO_HANDLE       (-2907) /* the handle to destroy is not the client's */
#define KT_ERR_DCP_BAD_SET         (-2908) /* a set code too long, an unknown set, or a set that is not open */
#define KT_ERR_DCP_SET_NOT_OPEN    (-2909) /* the set to close is not open at the glue */
#define KT_ERR_DCP_BARCODE         (-2910) /* a client plugin cannot build a barcode from the matched address */
#define KT_ERR_DCP_NO_PLUGIN       (-2911) /* no suppression plugin, no server result for a mixed set, or an
                                              incomplete suppression set description */

#endif
