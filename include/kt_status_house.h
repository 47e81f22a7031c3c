/* Status codes of housekeeping (range -8503 to -8500). Their texts are in
 * the module "HouseErrors" of the language file. */
#ifndef KT_STATUS_HOUSE_H
#define KT_STATUS_HOUSE_H

#define KT_ERR_HOUSE_BAD_FUNCTION  (-8500) /* unassigned function code of KTHouseAccess or KTHouse */
#define KT_ERR_HOUSE_NOT_STARTED   (-8501) /* the library is not started */
#define KT_ERR_HOUSE_LOCK_STATE    (-8502) /* the server configuration file is locked (or unlocked) already */
#define KT_ERR_HOUSE_NO_INSTANCE   (-8503) /* no housekeeping instance */
#define KT_ERR_HOUSE_REFUSED       (-8504) /* the request is refused: the data set is in use, the
                                              reference leaves the data directories, or a text to
                                              write would not read back as written */

#endif
