/* ktclean's look at what the configuration points at (see
 * ktclean_config.h), through the library's ini, file-name, directory
 * listing and housekeeping functions. */
#define _POSIX_C_SOURCE 200809L

#include "ktclean_config.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "kt_file_name.h"
#include "kt_house.h"
#include "kt_ini.h"
#include "kt_string.h"

/* The version of the housekeeping requests asked here: code 4 gives its
 * country list from version 3 on, the others take any. */
#define CLEAN_HOUSE_VERSION 3u
/* A data id: three letters. */
#define CLEAN_DATA_ID_LENGTH 3u

/* Asks stat first and then opens the file, since stat also succeeds on a file the process may not
   read. An empty file that cannot be opened therefore counts as unreadable, not as empty. *error
   is written only together with KTCLEAN_FILE_UNREADABLE. */
KtCleanFileState ktclean_file_state(const char *path, int *error) {
    struct stat info;
    if (stat(path, &info) != 0) {
        /* ENOTDIR means that a part of the path before its last name is not a directory, as in
           "a.ini/b", so nothing can exist there. */
        if (errno == ENOENT || errno == ENOTDIR) return KTCLEAN_FILE_MISSING;
        if (error != NULL) *error = errno;
        return KTCLEAN_FILE_UNREADABLE;
    }
    /* Must come before fopen, which on some POSIX systems opens a directory for reading without an
       error. */
    if (S_ISDIR(info.st_mode)) return KTCLEAN_FILE_DIRECTORY;
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        if (error != NULL) *error = errno;
        return KTCLEAN_FILE_UNREADABLE;
    }
    fclose(file);
    return info.st_size == 0 ? KTCLEAN_FILE_EMPTY : KTCLEAN_FILE_READABLE;
}

/* Appends ", " (unless first) and the text to list (size bytes), cut when
 * the list is full. */
static void clean_list_add(char *list, size_t size, const char *text) {
    const size_t n = strlen(list);
    /* Stops when only the terminator's byte is left. With size 8, adding "NOR" to "SWE" gives
       "SWE, NO"; that is 7 characters, so further names are dropped. */
    if (n + 1 >= size) return;
    snprintf(list + n, size - n, "%s%s", n > 0 ? ", " : "", text);
}

int ktclean_config_has_section(const char *iniFile, const char *section, char *sections, size_t size) {
    IniEnv env;
    memset(&env, 0, sizeof env);
    if (size > 0) sections[0] = '\0';
    if (KTIniOpenEx(&env, iniFile) != 0) {
        KTIniCloseEx(&env);
        return -1;
    }
    const int found = KTIniFindSectionEx(&env, section) != 0;
    /* The names are gathered only when the section is absent; with 1 or -1, sections stays an
       empty string. */
    if (!found && size > 0) {
        char name[KT_INI_SECTION_SIZE];
        /* The 1 starts the walk at the first section and the 0 moves on to the next, until the
           call gives 0. */
        for (int more = KTIniGetSectionEx(&env, 1, name, sizeof name); more;
             more = KTIniGetSectionEx(&env, 0, name, sizeof name))
            clean_list_add(sections, size, name);
    }
    KTIniCloseEx(&env);
    return found;
}

int ktclean_config_value(const char *iniFile, const char *section, const char *key, char *value, size_t size) {
    IniEnv env;
    memset(&env, 0, sizeof env);
    if (size > 0) value[0] = '\0';
    if (KTIniOpenEx(&env, iniFile) != 0) {
        KTIniCloseEx(&env);
        return -1;
    }
    const int found = KTIniGetStrEx(&env, section, key, "", value, size) != 0;
    KTIniCloseEx(&env);
    /* Trims in place, after found is settled, so a key holding only blanks still gives 1 with an
       empty value. A buffer of size 0 has no terminator and is skipped. */
    if (size > 0) KTStrTrim(value, value);
    return found;
}

/* Runs one housekeeping request (code, its fields set by the caller) on
 * an instance of its own; 1 when it answered 0, 0 otherwise. The
 * instance lives until destroyed by clean_house_end. */
static int clean_house_run(HouseInstance **instance, uint32_t code, HouseRequest *request) {
    /* The first request prepares the instance. That call takes the address of the caller's pointer
       in pvInstance, whereas later calls take the instance itself. */
    if (*instance == NULL) {
        HouseRequest prepare;
        memset(&prepare, 0, sizeof prepare);
        prepare.qwSize = sizeof prepare;
        prepare.dwVersion = CLEAN_HOUSE_VERSION;
        prepare.dwFunction = KT_HOUSE_PREPARE;
        prepare.pvInstance = instance;
        if (KTHouseAccess(&prepare) != 0 || *instance == NULL) return 0;
    }
    /* Only the common fields are filled in here, so what the caller put in aSlot reaches the
       library unchanged. */
    request->qwSize = sizeof *request;
    request->dwVersion = CLEAN_HOUSE_VERSION;
    request->dwFunction = code;
    request->pvInstance = *instance;
    return KTHouseAccess(request) == 0;
}

/* Does nothing when no instance was made, so callers run it after a failed request too. */
static void clean_house_end(HouseInstance **instance) {
    if (*instance == NULL) return;
    HouseRequest destroy;
    memset(&destroy, 0, sizeof destroy);
    destroy.qwSize = sizeof destroy;
    destroy.dwVersion = CLEAN_HOUSE_VERSION;
    destroy.dwFunction = KT_HOUSE_DESTROY;
    destroy.pvInstance = *instance;
    KTHouseAccess(&destroy);
    *instance = NULL;
}

/* Code 4's entries, each the data id followed by the country's label:
 * calls each(dataId, user) per entry; 0 when the list cannot be asked. */
static int clean_each_installed(void (*each)(const char *dataId, void *user), void *user) {
    HouseInstance *instance = NULL;
    HouseRequest request;
    memset(&request, 0, sizeof request);
    const int asked = clean_house_run(&instance, KT_HOUSE_COUNTRY_LIST, &request);
    if (asked) {
        const uint32_t count = (uint32_t)request.aSlot[1];
        const char *const *countries = (const char *const *)(uintptr_t)request.aSlot[2];
        for (uint32_t i = 0; i < count && countries != NULL; ++i) {
            char id[CLEAN_DATA_ID_LENGTH + 1];
            /* Cuts the entry to its first three characters, so "SWESweden" gives "SWE"; a NULL
               entry gives an empty id. The callback gets this local copy, valid only during the
               call. */
            snprintf(id, sizeof id, "%s", countries[i] != NULL ? countries[i] : "");
            each(id, user);
        }
    }
    clean_house_end(&instance);
    return asked;
}

/* What clean_add_installed works on, passed through the user pointer. A caller sets either list or
   wanted and leaves the other NULL, so one callback serves both collecting and searching. */
typedef struct {
    char *list;
    size_t size;
    const char *wanted;
    int found;
} CleanInstalled;

static void clean_add_installed(const char *dataId, void *user) {
    CleanInstalled *installed = (CleanInstalled *)user;
    if (installed->list != NULL) clean_list_add(installed->list, installed->size, dataId);
    /* Comparing one character more than an id has brings in the terminator, so a longer wanted
       text such as "SWEX" does not match "SWE". */
    if (installed->wanted != NULL && _StrNICmp(dataId, installed->wanted, CLEAN_DATA_ID_LENGTH + 1) == 0)
        installed->found = 1;
}

int ktclean_installed_countries(char *list, size_t size) {
    if (size == 0) return 0;
    list[0] = '\0';
    CleanInstalled installed = {list, size, NULL, 0};
    return clean_each_installed(clean_add_installed, &installed);
}

int ktclean_is_installed(const char *dataId) {
    CleanInstalled installed = {NULL, 0, dataId, 0};
    return clean_each_installed(clean_add_installed, &installed) && installed.found;
}

int ktclean_data_set_files(const char *dataId, char *name, size_t size) {
    if (size == 0) return 0;
    name[0] = '\0';
    HouseInstance *instance = NULL;
    HouseRequest request;
    memset(&request, 0, sizeof request);
    /* Slot 0 carries the data id in, and slot 1 brings back the address of the name. */
    request.aSlot[0] = (uint64_t)(uintptr_t)dataId;
    int asked = clean_house_run(&instance, KT_HOUSE_DATA_SPEC_NAME, &request);
    const char *found = (const char *)(uintptr_t)request.aSlot[1];
    /* An empty name counts as a failure, so 1 means a name was found. It is copied out before the
       instance that supplied it is destroyed. */
    if (asked && found != NULL && found[0] != '\0') snprintf(name, size, "%s", found);
    else asked = 0;
    clean_house_end(&instance);
    return asked;
}

size_t ktclean_each_data_file(const char *dataSetFiles, void (*each)(const char *path, void *user), void *user) {
    char spec[KT_PATH_SIZE + 4], dir[KT_PATH_SIZE], name[KT_PATH_SIZE], path[2 * KT_PATH_SIZE];
    /* A pattern that does not fit gives 0 files, because a cut one could match other files. */
    if (snprintf(spec, sizeof spec, "%s.*", dataSetFiles) >= (int)sizeof spec) return 0;
    const char *base = KTBaseFileName(dataSetFiles);
    /* Keeps everything before the base name, separator included, so that dir and name can simply
       be joined: "/data/swe" gives "/data/", and the listed "swe.dat" becomes "/data/swe.dat". */
    snprintf(dir, sizeof dir, "%.*s", (int)(base - dataSetFiles), dataSetFiles);
    size_t count = 0;
    if (KTStartDirList(spec, KT_DIRLIST_FILES) == 0) {
        while (KTNextDirList(name)) {
            snprintf(path, sizeof path, "%s%s", dir, name);
            /* The callback runs while the listing is still open, and path is overwritten for the
               next file, so a callback that needs it later must copy it. */
            each(path, user);
            ++count;
        }
    }
    KTEndDirList();
    return count;
}
