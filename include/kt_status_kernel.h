/* Status codes of the kernel runtime (range -1000 to -1099). The timers'
 * codes are in kt_status_timer.h, the engine log's in kt_status_engine_log.h. */
#ifndef KT_STATUS_KERNEL_H
#define KT_STATUS_KERNEL_H

#define KT_ERR_SYSINFO_LIST          (-1000) /* system information list cannot be built */
#define KT_ERR_NO_MEMORY             (-1001) /* memory exhausted */
#define KT_ERR_INIT_INSTANCE_OFF     (-1002) /* KTBeginLibrary while gbInitInstance is 0 */
#define KT_ERR_FILE_TOO_LARGE        (-1008) /* a file is too large for the offsets of the open call */
#define KT_ERR_FILE_CHANGE           (-1009) /* recording or detecting a file's changes failed */
#define KT_ERR_FILE_NOT_FOUND        (-1010) /* a needed file, program or ini text is missing */
#define KT_ERR_FILE_EXISTS           (-1011) /* the file exists but a new one was asked for */
#define KT_ERR_READ_SEEK             (-1012) /* read or seek failure; damaged data-file ini block */
#define KT_ERR_HEAD_BLOCK_SIZE       (-1013) /* head ini block does not fit its reserved size; short write or failed truncation */
#define KT_ERR_FILE_DELETE           (-1014) /* a file cannot be deleted */
#define KT_ERR_ACCESS_DENIED         (-1016) /* access to a file denied */
#define KT_ERR_DATA_DATE             (-1017) /* data-file ini block lacks Date, or Date differs */
#define KT_ERR_TOO_MANY_FILES        (-1018) /* too many open files */
#define KT_ERR_FILE_CREATE           (-1019) /* a file cannot be created */
#define KT_ERR_FILE_RENAME           (-1020) /* a file cannot be renamed */
#define KT_ERR_FILE_TIME             (-1023) /* a file time cannot be read or converted */
#define KT_ERR_FILE_TIME_SET         (-1024) /* file times are not set */
#define KT_ERR_NO_CWD                (-1025) /* the current working directory cannot be read */
#define KT_ERR_NAME_TOO_LONG         (-1027) /* a full file name does not fit 255 characters */
#define KT_ERR_NO_DIRECTORY          (-1028) /* a directory is missing, wrong or cannot be used */
#define KT_ERR_DIR_CREATE            (-1029) /* a missing directory cannot be created */
#define KT_ERR_BAD_ARGUMENT          (-1030) /* bad command-line argument */
#define KT_ERR_NO_CONFIG_FILE        (-1031) /* main configuration file missing */
#define KT_ERR_LOG_OPEN              (-1032) /* log file cannot be opened */
#define KT_ERR_MEM_CONFIG            (-1033) /* memory block configuration is wrong */
#define KT_ERR_RESOURCE_FILE         (-1036) /* language resource file missing or corrupt */
#define KT_ERR_DATA_DIR              (-1037) /* a data directory is wrong */
#define KT_ERR_TEMP_DIR              (-1038) /* the temporary directory is wrong */
#define KT_ERR_INDEX_PAST_END        (-1040) /* index past the end of a list */
#define KT_ERR_LIST_DUPLICATE        (-1041) /* equal entry already in a unique list kept by pointer */
#define KT_ERR_LIST_NO_OPERATION     (-1042) /* a list handler does not provide the operation */
#define KT_ERR_BAD_DATE              (-1045) /* a date or time cannot be converted or is invalid */
#define KT_ERR_LOCALE_FILE_OPEN      (-1074) /* the locale data file cannot be opened */
#define KT_ERR_LOCALE_FILE_BAD       (-1075) /* the locale data file or a collation block is corrupt (wrong magic, short, out of range) */
#define KT_ERR_LOCALE_UNKNOWN        (-1076) /* a locale code names no locale */
#define KT_ERR_CODE_PAGE_KIND        (-1077) /* code page id of an unknown kind */
#define KT_ERR_LOCALE_TEXT           (-1078) /* a locale text lookup found nothing or failed to read */
#define KT_ERR_THREAD_CREATE         (-1080) /* kernel thread cannot be created */
#define KT_ERR_HOST_THREAD_STATE     (-1081) /* kernel state of a host thread cannot be allocated */
#define KT_ERR_TASK_FAILED           (-1090) /* a task command fails */
#define KT_ERR_TEXT_LENGTH           (-1094) /* text buffer length outside 0 to 65534 */
#define KT_ERR_PRINT_TOO_LONG        (-1095) /* a formatted dump piece does not fit the print buffer */
#define KT_ERR_NOT_PRINTABLE         (-1096) /* command-line argument not printable */
#define KT_ERR_ATFILE_LINE_TOO_LONG  (-1097) /* at-sign file line too long */
#define KT_ERR_DUMP_ARGUMENT         (-1098) /* a dump file cannot be named or handed back from the arguments given */

#endif
