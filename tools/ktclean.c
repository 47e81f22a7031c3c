/* ktclean: cleans a file of addresses through the batch API, one address
 * per line of a text file or per record of a CSV file, and prints for each
 * the match code, the formatted lines and the input the search did not use.
 * A host of the public headers only (include/), linked with libktaddr.so;
 * its input reader (records, fields, quoting) is ktclean_input.c.
 *
 * An address that cannot be cleaned (a failed search, a NUL byte in its
 * record) gets its block with a "status:" line, and the run goes on with
 * the next one. Start-up, configuration and input-file failures stop the
 * run at once.
 *
 * Exit status: 0 when every address was cleaned; 1 on any failure (an
 * address, input file, library start-up, batch configuration, closing,
 * writing the output), with a message naming the cause on standard error;
 * 2 on a wrong command line. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "kt_batch.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "ktclean_input.h"

/* The clock is read once per this many addresses: a search costs far more
 * than a clock read, and a slow run still reports every few seconds. */
#define CLEAN_PROGRESS_EVERY 16u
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
    "Blank lines and CSV records of empty fields are skipped; the batch API\n"
    "takes the first 1023 characters of an address. An address that cannot\n"
    "be cleaned (a failed search, a NUL byte in its record) is printed with\n"
    "a status line and the run goes on; a summary of the failures goes to\n"
    "standard error. On long runs a progress line goes to standard error\n"
    "every few seconds. Exit status: 0 success, 1 failure (named on\n"
    "standard error), 2 wrong command line.\n"
    "\n"
    "See README.md: \"Reading the match code\", \"A data set's configuration\".\n";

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

/* Prints the first line of an address's block; a NUL byte of the record
 * is shown as \0, so that the text is never shown cut short. */
static void clean_print_heading(unsigned long number, unsigned long line, const KtCleanText *address) {
    printf("address %lu (line %lu): ", number, line);
    for (size_t i = 0; i < address->length; ++i) {
        if (address->text[i] == '\0') fputs("\\0", stdout);
        else fputc(address->text[i], stdout);
    }
    fputc('\n', stdout);
}

/* Ends a block whose address failed with status. */
static void clean_print_failure(int status) {
    const char *text = KTErrMsg(status);
    printf("  status: %d", status);
    if (text != NULL && text[0] != '\0') printf(" %s", text);
    fputs("\n\n", stdout);
}

/* Cleans one address and prints its block, ended by a status line when
 * the search or the reading of its results fails; 0, or the failing
 * status. */
static int clean_one(int handle, unsigned long number, unsigned long line, const KtCleanText *address) {
    char postcode[CLEAN_TEXT_SIZE] = "", iso[4] = "", code[CLEAN_MATCH_CODE_SIZE] = "";
    char text[CLEAN_TEXT_SIZE];
    int search = KT_BATCH_NO_HANDLE;
    clean_print_heading(number, line, address);
    int status = KTBatchGX_Clean(handle, address->text, &search, postcode, (int)sizeof postcode, iso, code,
                                 (int)sizeof code);
    if (status < 0) {
        char what[64];
        snprintf(what, sizeof what, "address %lu (line %lu): search failed", number, line);
        clean_report_status(what, status);
        clean_print_failure(status);
        return status;
    }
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
        clean_print_failure(status);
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

/* Writes why the reader failed to standard error. */
static void clean_report_input_error(const KtCleanInput *in) {
    switch (in->error) {
    case KTCLEAN_INPUT_READ_ERROR:
        fprintf(stderr, "ktclean: cannot read the input at line %lu: %s\n", in->errorLine, strerror(errno));
        break;
    case KTCLEAN_INPUT_OPEN_QUOTE:
        fprintf(stderr, "ktclean: line %lu: quoted field not closed before the end of the input\n", in->errorLine);
        break;
    case KTCLEAN_INPUT_NO_MEMORY:
    default:
        fprintf(stderr, "ktclean: line %lu: out of memory\n", in->errorLine);
        break;
    }
}

/* Cleans every address of the input, going on past addresses that fail;
 * 0, or 1 when an address failed or the input could not be read. */
static int clean_all(int handle, KtCleanInput *in) {
    unsigned long count = 0, failed = 0;
    double lastReport = clean_seconds();
    int result = 0;
    for (;;) {
        const int got = ktclean_input_next(in);
        if (got < 0) {
            clean_report_input_error(in);
            result = 1;
        }
        if (got <= 0) break;
        ++count;
        if (in->nulLine != 0) {
            /* The text stops at the NUL byte in C strings: a search would
             * clean a silently cut address. */
            fprintf(stderr, "ktclean: line %lu: NUL byte in input\n", in->nulLine);
            clean_print_heading(count, in->firstLine, &in->address);
            fputs("  status: NUL byte in input\n\n", stdout);
            ++failed;
        } else if (clean_one(handle, count, in->firstLine, &in->address) != 0) {
            ++failed;
        }
        if (count % CLEAN_PROGRESS_EVERY == 0) {
            const double now = clean_seconds();
            if (now - lastReport >= CLEAN_PROGRESS_SECONDS) {
                fprintf(stderr, "ktclean: %lu addresses cleaned\n", count);
                lastReport = now;
            }
        }
    }
    if (failed > 0) {
        fprintf(stderr, "ktclean: %lu of %lu addresses failed\n", failed, count);
        result = 1;
    }
    return result;
}

/* Checks that the configuration file named on the command line is a
 * readable file before the library starts: a directory or an unreadable
 * file would otherwise surface later under another cause (the language
 * file looked for in the working directory). A name without a directory
 * that is not in the working directory is left to the library's search of
 * PATH. 0, or 1 with the path and the cause on standard error. */
static int clean_check_config(const char *config) {
    struct stat info;
    if (strchr(config, '/') == NULL && stat(config, &info) != 0 && errno == ENOENT) return 0;
    FILE *file = fopen(config, "r");
    int error = file == NULL ? errno : 0;
    if (file != NULL) {
        if (fstat(fileno(file), &info) != 0) error = errno;
        else if (S_ISDIR(info.st_mode)) error = EISDIR;
        fclose(file);
    }
    if (error == 0) return 0;
    fprintf(stderr, "ktclean: cannot read the configuration file %s: %s\n", config, strerror(error));
    return 1;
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

    if (clean_check_config(config) != 0) return 1;

    FILE *input = strcmp(inputName, "-") == 0 ? stdin : fopen(inputName, "r");
    if (input == NULL) {
        fprintf(stderr, "ktclean: cannot open %s: %s\n", inputName, strerror(errno));
        return 1;
    }

    KtCleanInput in;
    ktclean_input_open(&in, input, csv >= 0 ? csv : clean_ends_with(inputName, ".csv"));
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
            if ((status = KTBatchGX_Close(handle)) < 0) {
                clean_report_status("cannot close the batch configuration", status);
                result = 1;
            }
        }
        if ((status = KTBatchGX_Shutdown()) < 0) {
            clean_report_status("cannot shut the batch API down", status);
            result = 1;
        }
    }
    KTEndLibrary(0);
    ktclean_input_close(&in);
    if (input != stdin) fclose(input);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "ktclean: cannot write the output: %s\n", strerror(errno));
        result = 1;
    }
    return result;
}
