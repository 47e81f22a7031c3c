/* ktclean's look at what the configuration points at, after the library
 * or the batch configuration failed to start with a bare status: the
 * state of a file, the sections and keys of the configuration file as
 * written, the countries the server configuration installs and where a
 * data set's files lie (both asked of the library's housekeeping, which
 * the batch API starts). ktclean.c turns the findings into messages that
 * name the file or setting at fault. Nothing here prints. */
#ifndef KTCLEAN_CONFIG_H
#define KTCLEAN_CONFIG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a file is, as far as reading it goes. */
typedef enum {
    KTCLEAN_FILE_READABLE = 0, /* a regular file with some bytes, readable */
    KTCLEAN_FILE_MISSING,      /* no such file (or a path through one) */
    KTCLEAN_FILE_EMPTY,        /* a file of 0 bytes */
    KTCLEAN_FILE_UNREADABLE,   /* there, but it cannot be opened (errno kept) */
    KTCLEAN_FILE_DIRECTORY     /* a directory */
} KtCleanFileState;

/* The state of path; with UNREADABLE, *error (may be NULL) gets errno. */
KtCleanFileState ktclean_file_state(const char *path, int *error);

/* Reads the configuration file iniFile as written. 1 when section (a
 * name or pattern, compared as the library compares them) is one of its
 * sections, 0 when it is not, -1 when the file cannot be read; with 0,
 * sections gets the names of the file's sections joined by ", " (size
 * bytes, cut when longer). */
int ktclean_config_has_section(const char *iniFile, const char *section, char *sections, size_t size);

/* The value of key in section of iniFile (the library's lookup: the key
 * missing from the section is looked up in KTDefault), blanks trimmed; 1
 * when the key is there, 0 when not (value empty), -1 when the file
 * cannot be read. */
int ktclean_config_value(const char *iniFile, const char *section, const char *key, char *value, size_t size);

/* The data ids of the countries the server configuration installs (its
 * key InstalledCountries), joined by ", " into list (size bytes). 1 when
 * the list could be asked for (it may be empty), 0 when not. */
int ktclean_installed_countries(char *list, size_t size);

/* 1 when the data id (3 letters) is among the countries the server
 * configuration installs, 0 when not or when that cannot be asked. */
int ktclean_is_installed(const char *dataId);

/* The full name, without extension, of the files of the data set dataId
 * as the library looks for them: its InstalledCountries entry's location
 * below the program directory, else the data id in lower case in the data
 * directory. 1 with the name in name (size bytes), 0 when it cannot be
 * asked. */
int ktclean_data_set_files(const char *dataId, char *name, size_t size);

/* Calls each(path, user) for every file whose name is the data set's file
 * name (dataSetFiles, as ktclean_data_set_files gives it) followed by a
 * '.' and an extension, in the order the directory lists them; the number
 * of files. */
size_t ktclean_each_data_file(const char *dataSetFiles, void (*each)(const char *path, void *user), void *user);

#ifdef __cplusplus
}
#endif

#endif
