/* Status codes of the engine log (range -13004 to -13001). */
#ifndef KT_STATUS_ENGINE_LOG_H
#define KT_STATUS_ENGINE_LOG_H

#define KT_ERR_ELG_BAD_FUNCTION (-13001) /* unassigned function code of KTELGAccess */
#define KT_ERR_ELG_NOT_STARTED  (-13002) /* the library is not started */
#define KT_ERR_ELG_FILE_OPEN    (-13003) /* the enciphered log file cannot be opened (or its key is unusable) */
#define KT_ERR_ELG_COMMS        (-13004) /* the log text cannot be sent to the client */

#endif
