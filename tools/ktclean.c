/* ktclean: cleans a file of addresses through the batch API, one address
 * per line of a text file or per record of a CSV file, and prints for each
 * the match code, the formatted lines and the input the search did not use.
 * A host of the public headers only (include/), linked with libktaddr.so.
 *
 * Exit status: 0 when every address was cleaned; 1 on any failure (input
 * file, library start-up, batch configuration, a search, writing the
 * output), with a message naming the cause on standard error; 2 on a wrong
 * command line. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "kt_batch.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

/* The clock is read once per this many addresses, never per address. */
#define CLEAN_PROGRESS_EVERY 256u
/* Seconds between two progress lines. */
#define CLEAN_PROGRESS_SECONDS 5.0
/* Results are read into buffers of this size; the batch API gives at most
 * 1023 characters of any text. */
#define CLEAN_TEXT_SIZE 1024
/* The whole match code and its terminator. */
#define CLEAN_MATCH_CODE_SIZE 29

static const char clean_usage[] =
    "usage: ktclean [-c config.ini] [-s section] [--csv | --text] input-file\n"
    "\n"
    "Cleans each address of input-file through the batch API and prints one\n"
    "block per address: the input, the match code, the country, the postcode,\n"
    "every formatted line and every piece of input the search did not use.\n"
    "\n"
    "  -c FILE     main configuration file (default ktfarol.ini, looked for in\n"
    "              the working directory, then each directory of PATH); its\n"
    "              directory holds the server configuration, the data and\n"
    "              the language file ktclean.044\n"
    "  -s SECTION  batch configuration section of that file (CountryBase,\n"
    "              layout lines; default KTDefault)\n"
    "  --csv       the input is CSV (RFC 4180): the fields of a record are the\n"
    "              lines of one address; a field in double quotes keeps its\n"
    "              commas (quotes inside written twice) and may span lines;\n"
    "              empty fields are skipped\n"
    "  --text      the input holds one whole address per line\n"
    "              (default: CSV when the file name ends in .csv, else text)\n"
    "  -h, --help  this text\n"
    "\n"
    "Blank lines are skipped; the batch API takes the first 1023 characters\n"
    "of an address. On long runs a progress line goes to standard\n"
    "error every few seconds. Exit status: 0 success, 1 failure (named on\n"
    "standard error), 2 wrong command line.\n";

/* ---- A growing text ------------------------------------------------------ */

typedef struct {
    char *text;
    size_t length;
    size_t room;
} CleanText;

/* Makes room for extra more characters and the terminator; 0 when memory
 * runs out or the size would overflow. */
static int clean_text_reserve(CleanText *t, size_t extra) {
    if (extra > (size_t)-1 - t->length - 1) return 0;
    const size_t need = t->length + extra + 1;
    if (need <= t->room) return 1;
    size_t room = t->room < 64 ? 64 : t->room;
    while (room < need) room = room > (size_t)-1 / 2 ? need : room * 2;
    char *grown = realloc(t->text, room);
    if (grown == NULL) return 0;
    t->text = grown;
    t->room = room;
    return 1;
}

static int clean_text_add(CleanText *t, const char *bytes, size_t count) {
    if (!clean_text_reserve(t, count)) return 0;
    memcpy(t->text + t->length, bytes, count);
    t->length += count;
    t->text[t->length] = '\0';
    return 1;
}

static int clean_text_add_char(CleanText *t, char c) { return clean_text_add(t, &c, 1); }

static void clean_text_clear(CleanText *t) {
    t->length = 0;
    if (t->text != NULL) t->text[0] = '\0';
}

/* ---- Reading the input --------------------------------------------------- */

typedef struct {
    FILE *file;
    char *line;      /* getline's buffer */
    size_t lineRoom;
    unsigned long lineNumber;
    int csv;
} CleanInput;

/* Reads one physical line without its line end; 1 read, 0 end of file, -1
 * read error or no memory. */
static int clean_read_line(CleanInput *in, const char **line, size_t *length) {
    errno = 0;
    const ssize_t got = getline(&in->line, &in->lineRoom, in->file);
    if (got < 0) return (ferror(in->file) || errno == ENOMEM) ? -1 : 0;
    size_t n = (size_t)got;
    while (n > 0 && (in->line[n - 1] == '\n' || in->line[n - 1] == '\r')) --n;
    in->line[n] = '\0';
    ++in->lineNumber;
    *line = in->line;
    *length = n;
    /* A UTF-8 byte order mark before the first line is no part of it. */
    if (in->lineNumber == 1 && n >= 3 && memcmp(in->line, "\xEF\xBB\xBF", 3) == 0) {
        *line += 3;
        *length -= 3;
    }
    return 1;
}

static int clean_is_blank(const char *s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] != ' ' && s[i] != '\t') return 0;
    return 1;
}

/* Appends one field to the search text: fields are joined by ", ", and a
 * field holding a comma or a quote is written in quotes (quotes inside
 * twice), so that the batch search keeps it as one line. Leading and
 * trailing blanks of the field are dropped; an empty field is skipped. */
static int clean_add_field(CleanText *search, const char *field, size_t n) {
    while (n > 0 && (*field == ' ' || *field == '\t')) ++field, --n;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\t')) --n;
    if (n == 0) return 1;
    if (search->length > 0 && !clean_text_add(search, ", ", 2)) return 0;
    const int quote = memchr(field, ',', n) != NULL || memchr(field, '"', n) != NULL;
    if (quote && !clean_text_add_char(search, '"')) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (field[i] == '"' && !clean_text_add_char(search, '"')) return 0;
        if (!clean_text_add_char(search, field[i])) return 0;
    }
    return !quote || clean_text_add_char(search, '"');
}

/* Reads the next address into search (blank lines skipped): the line
 * itself, or the fields of a CSV record joined as clean_add_field says; a
 * line break inside a quoted field becomes a blank. *firstLine is the
 * record's first line number. 1 read, 0 end of file, -1 failure (message
 * written). */
static int clean_next_address(CleanInput *in, CleanText *search, CleanText *field, unsigned long *firstLine) {
    const char *line;
    size_t length;
    int got;
    clean_text_clear(search);
    do {
        got = clean_read_line(in, &line, &length);
        if (got <= 0) break;
    } while (clean_is_blank(line, length));
    if (got < 0) {
        fprintf(stderr, "ktclean: cannot read the input at line %lu: %s\n", in->lineNumber + 1, strerror(errno));
        return -1;
    }
    if (got == 0) return 0;
    *firstLine = in->lineNumber;
    if (!in->csv) {
        if (!clean_text_add(search, line, length)) goto no_memory;
        return 1;
    }
    clean_text_clear(field);
    int quoted = 0;
    for (;;) {
        for (size_t i = 0; i < length; ++i) {
            const char c = line[i];
            if (quoted) {
                if (c != '"') {
                    if (!clean_text_add_char(field, c)) goto no_memory;
                } else if (i + 1 < length && line[i + 1] == '"') {
                    if (!clean_text_add_char(field, '"')) goto no_memory;
                    ++i;
                } else {
                    quoted = 0;
                }
            } else if (c == '"') {
                quoted = 1;
            } else if (c == ',') {
                if (!clean_add_field(search, field->text, field->length)) goto no_memory;
                clean_text_clear(field);
            } else if (!clean_text_add_char(field, c)) {
                goto no_memory;
            }
        }
        if (!quoted) break;
        /* The quoted field goes on on the next line. */
        got = clean_read_line(in, &line, &length);
        if (got < 0) {
            fprintf(stderr, "ktclean: cannot read the input at line %lu: %s\n", in->lineNumber + 1,
                    strerror(errno));
            return -1;
        }
        if (got == 0) {
            fprintf(stderr, "ktclean: line %lu: quoted field not closed before the end of the input\n", *firstLine);
            return -1;
        }
        if (!clean_text_add_char(field, ' ')) goto no_memory;
    }
    if (!clean_add_field(search, field->text, field->length)) goto no_memory;
    return 1;
no_memory:
    fprintf(stderr, "ktclean: line %lu: out of memory\n", in->lineNumber);
    return -1;
}

/* ---- Cleaning ------------------------------------------------------------ */

static void clean_report_status(const char *what, int status) {
    const char *text = KTErrMsg(status);
    fprintf(stderr, "ktclean: %s: %s (status %d)\n", what, text != NULL ? text : "", status);
}

/* Prints " text" when the text is not empty, then the line end. */
static void clean_print_value(const char *label, const char *text) {
    fputs(label, stdout);
    if (text[0] != '\0') printf(" %s", text);
    fputc('\n', stdout);
}

/* Cleans one address and prints its block; 0, or the failing status. */
static int clean_one(int handle, unsigned long number, unsigned long line, const char *address) {
    char postcode[CLEAN_TEXT_SIZE] = "", iso[4] = "", code[CLEAN_MATCH_CODE_SIZE] = "";
    char text[CLEAN_TEXT_SIZE];
    int search = KT_BATCH_NO_HANDLE;
    int status = KTBatchGX_Clean(handle, address, &search, postcode, (int)sizeof postcode, iso, code,
                                 (int)sizeof code);
    if (status < 0) {
        char what[64];
        snprintf(what, sizeof what, "address %lu (line %lu): search failed", number, line);
        clean_report_status(what, status);
        return status;
    }
    printf("address %lu (line %lu): %s\n", number, line, address);
    clean_print_value("  match code:", code);
    clean_print_value("  country:", iso);
    clean_print_value("  postcode:", postcode);

    int count = 0;
    status = KTBatchGX_FormattedLineCount(search, &count);
    for (int n = 0; status >= 0 && n < count; ++n) {
        text[0] = '\0';
        status = KTBatchGX_GetFormattedLine(search, n, text, (int)sizeof text);
        char label[32];
        snprintf(label, sizeof label, "  line %d:", n + 1);
        if (status >= 0) clean_print_value(label, text);
    }
    if (status >= 0) status = KTBatchGX_UnusedLineCount(search, &count);
    for (int n = 0; status >= 0 && n < count; ++n) {
        text[0] = '\0';
        status = KTBatchGX_GetUnusedLine(search, n, text, (int)sizeof text);
        if (status >= 0) clean_print_value("  unused:", text);
    }
    const int ended = KTBatchGX_EndSearch(search);
    if (status >= 0) status = ended;
    if (status < 0) {
        char what[64];
        snprintf(what, sizeof what, "address %lu (line %lu): reading the results failed", number, line);
        clean_report_status(what, status);
        return status;
    }
    fputc('\n', stdout);
    return 0;
}

static double clean_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Cleans every address of the input; 0 or 1. */
static int clean_all(int handle, CleanInput *in) {
    CleanText search = {0}, field = {0};
    unsigned long count = 0, line = 0;
    double lastReport = clean_seconds();
    int result = 0;
    for (;;) {
        const int got = clean_next_address(in, &search, &field, &line);
        if (got < 0) result = 1;
        if (got <= 0) break;
        ++count;
        if (clean_one(handle, count, line, search.text) != 0) {
            result = 1;
            break;
        }
        if (count % CLEAN_PROGRESS_EVERY == 0) {
            const double now = clean_seconds();
            if (now - lastReport >= CLEAN_PROGRESS_SECONDS) {
                fprintf(stderr, "ktclean: %lu addresses cleaned\n", count);
                lastReport = now;
            }
        }
    }
    free(search.text);
    free(field.text);
    return result;
}

static int clean_ends_with(const char *s, const char *tail) {
    const size_t n = strlen(s), m = strlen(tail);
    if (n < m) return 0;
    for (size_t i = 0; i < m; ++i) {
        char c = s[n - m + i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != tail[i]) return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    const char *config = "ktfarol.ini";
    const char *section = "";
    const char *inputName = NULL;
    int csv = -1;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            fputs(clean_usage, stdout);
            return 0;
        } else if ((strcmp(a, "-c") == 0 || strcmp(a, "-s") == 0) && i + 1 < argc) {
            if (a[1] == 'c') config = argv[++i];
            else section = argv[++i];
        } else if (strcmp(a, "--csv") == 0) {
            csv = 1;
        } else if (strcmp(a, "--text") == 0) {
            csv = 0;
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "ktclean: unknown or incomplete option %s\n%s", a, clean_usage);
            return 2;
        } else if (inputName == NULL) {
            inputName = a;
        } else {
            fprintf(stderr, "ktclean: more than one input file\n%s", clean_usage);
            return 2;
        }
    }
    if (inputName == NULL) {
        fprintf(stderr, "ktclean: no input file\n%s", clean_usage);
        return 2;
    }
    if (config[0] == '\0') {
        fprintf(stderr, "ktclean: empty configuration file name\n");
        return 2;
    }

    /* A named path must be readable: the library would otherwise look for
     * the language file in the working directory and report that first. */
    if (strchr(config, '/') != NULL && access(config, R_OK) != 0) {
        fprintf(stderr, "ktclean: cannot read the configuration file %s: %s\n", config, strerror(errno));
        return 1;
    }

    CleanInput in = {0};
    in.csv = csv >= 0 ? csv : clean_ends_with(inputName, ".csv");
    in.file = strcmp(inputName, "-") == 0 ? stdin : fopen(inputName, "r");
    if (in.file == NULL) {
        fprintf(stderr, "ktclean: cannot open %s: %s\n", inputName, strerror(errno));
        return 1;
    }

    int result = 1;
    int status = KTBeginLibrary("ktclean", "1.00", NULL, KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE, config,
                                NULL);
    if (status != 0) {
        char what[512];
        snprintf(what, sizeof what, "cannot start the library with %s", config);
        clean_report_status(what, status);
        if (status == KT_ERR_RESOURCE_FILE)
            fprintf(stderr, "ktclean: the language file ktclean.044 belongs beside the configuration file\n");
    } else if ((status = KTBatchGX_Startup(0)) != 0) {
        clean_report_status("cannot start the batch API", status);
    } else {
        /* The configuration file as the library found it. */
        const char *batchIni = gsIniDefault[0] != '\0' ? gsIniDefault : config;
        int handle = KT_BATCH_NO_HANDLE;
        status = KTBatchGX_Open(batchIni, section, 0, &handle);
        if (status < 0) {
            char what[512];
            snprintf(what, sizeof what, "cannot open section [%s] of %s", section[0] != '\0' ? section : "KTDefault",
                     batchIni);
            clean_report_status(what, status);
        } else {
            result = clean_all(handle, &in);
            KTBatchGX_Close(handle);
        }
        KTBatchGX_Shutdown();
    }
    KTEndLibrary(0);
    free(in.line);
    if (in.file != stdin) fclose(in.file);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "ktclean: cannot write the output: %s\n", strerror(errno));
        result = 1;
    }
    return result;
}
