/* Status codes of the shared-object registry (range -3450 to -3452). */
#ifndef KT_STATUS_REGISTRY_H
#define KT_STATUS_REGISTRY_H

#define KT_ERR_SHU_BAD_FUNCTION (-3450) /* function code other than 0 to 3 */
#define KT_ERR_SHU_BAD_REQUEST  (-3451) /* no request, pool number outside 0 to 127, or no create callback */
#define KT_ERR_SHU_NOT_FOUND    (-3452) /* key absent while the must-exist flag is set */

#endif
