/* ktclean: cleans a file of addresses through the batch API, one address
 * per line of a text file or per record of a CSV file, and prints for each
 * the match code, the formatted lines and the input the search did not use
 * (blocks on standard output, or with -o a CSV file of one row per
 * address). A host of the public headers only (include/), linked with
 * libktaddr.so; its input reader (line ends, records, fields, quoting) is
 * ktclean_input.c, its conversions between UTF-8 and the library's
 * Windows-1252 ktclean_codepage.c, its CSV writer ktclean_output.c, its
 * look at what the configuration points at after a failed start
 * ktclean_config.c.
 *
 * An address that cannot be cleaned (a failed search, a NUL byte in its
 * record) gets its block with a "status:" line (in the CSV output, its row
 * with the cause in the status column), and the run goes on with
 * the next one; so does a malformed CSV record or a record that is not
 * UTF-8, which is reported with its line number and skipped. Start-up,
 * configuration and input-file failures stop the run at once, with the
 * file or setting at fault and what to do. At the end a summary of the
 * match types goes to standard error, and progress during the run (on a
 * terminal one line kept up to date, else a line every few seconds).
 *
 * Exit status: 0 when every address was cleaned; 1 on any failure (an
 * address, a skipped record, input file, library start-up, batch
 * configuration, closing, writing the output), with a message naming the
 * cause on standard error; 2 on a wrong command line. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kt_api.h"
#include "kt_batch.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "ktclean_codepage.h"
#include "ktclean_config.h"
#include "ktclean_input.h"
#include "ktclean_output.h"

/* The clock is read once per this many addresses: a search costs far more
 * than a clock read, and a slow run still reports often enough. */
#define CLEAN_PROGRESS_EVERY 16u
/* Seconds between two progress lines when standard error is no terminal,
 * and between two updates of the progress line on a terminal. */
#define CLEAN_PROGRESS_SECONDS 5.0
#define CLEAN_TERMINAL_SECONDS 0.5
/* Results are read into buffers of this size; the batch API gives at most
 * 1023 characters of any text. */
#define CLEAN_TEXT_SIZE 1024
/* The whole match code and its terminator. */
#define CLEAN_MATCH_CODE_SIZE 29
/* The match code of a CSV row whose address was never searched (a NUL
 * byte) or whose search gave no result: match type A, "not searched, or
 * the search gave no entry", with the other 27 characters 0 as the library
 * writes them after A (README: "Reading the match code"), so that every
 * row has a match code to filter on; its status cell says why. */
#define CLEAN_FAILED_MATCH_CODE "A000000000000000000000000000"

static const char clean_usage[] =
    "usage: ktclean [-c config.ini] [-s section] [--csv | --text] [--latin1]\n"
    "               [-o output.csv] input-file\n"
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
    "  --latin1    the input is Latin-1 (or Windows-1252), not UTF-8\n"
    "  -o FILE     write a CSV file (RFC 4180, UTF-8) instead of the blocks:\n"
    "              a header row, then one row per address: the input fields,\n"
    "              match_code (A000... when not searched or the search failed),\n"
    "              status (empty, or why the address failed),\n"
    "              country, postcode, line_1.. (the formatted lines),\n"
    "              unused_1.. (the unused input); - for standard output\n"
    "  -h, --help  this text\n"
    "\n"
    "The input is UTF-8 unless --latin1 says otherwise, with LF, CRLF or CR\n"
    "line ends; the output is UTF-8. Blank lines and CSV records of empty\n"
    "fields are skipped; the batch API takes the first 1023 characters of an\n"
    "address. A malformed CSV record (a quote not closed within 10 lines,\n"
    "text after a closing quote) or a record that is not UTF-8 is named by\n"
    "its line on standard error and skipped; the run goes on with the next\n"
    "line. An address that cannot be cleaned (a failed search, a NUL byte in\n"
    "its record) is printed with a status line and the run goes on. At the\n"
    "end, standard error gets a summary: addresses per match type, failures.\n"
    "A file that is plainly not text (a program, an archive) is refused whole.\n"
    "Control characters of the input are shown escaped (\\0, \\x1B).\n"
    "Standard error shows the progress: on a terminal one line kept up to date\n"
    "(addresses done, rate, time left), otherwise a line about every 5 seconds.\n"
    "Temporary files go to $TEMP, else $TMPDIR, else /tmp (made when missing).\n"
    "Exit status: 0 success, 1 failure (named on standard error), 2 wrong\n"
    "command line.\n"
    "\n"
    "See README.md: \"Reading the match code\", \"A data set's configuration\".\n";

/* ---- Results ------------------------------------------------------------- */

/* One address's results, in UTF-8. */
typedef struct {
    char code[CLEAN_MATCH_CODE_SIZE];
    char iso[4];
    KtCleanText postcode;
    KtCleanText lines;      /* lineCount texts, each ended by a NUL */
    size_t lineCount;
    KtCleanText unused;     /* unusedCount texts, each ended by a NUL */
    size_t unusedCount;
    int status;             /* 0, or the status that failed the address */
    const char *failure;    /* with status, what failed */
} CleanResult;

static void clean_result_clear(CleanResult *r) {
    r->code[0] = r->iso[0] = '\0';
    ktclean_text_clear(&r->postcode);
    ktclean_text_clear(&r->lines);
    ktclean_text_clear(&r->unused);
    r->lineCount = r->unusedCount = 0;
    r->status = 0;
    r->failure = NULL;
}

static void clean_result_free(CleanResult *r) {
    ktclean_text_free(&r->postcode);
    ktclean_text_free(&r->lines);
    ktclean_text_free(&r->unused);
}

/* Adds a Windows-1252 text in UTF-8 to a group, ended by a NUL; 0 when
 * memory runs out. */
static int clean_add_text(KtCleanText *group, const char *text) {
    return ktclean_cp1252_to_utf8(text, strlen(text), group) && ktclean_text_add(group, "", 1);
}

/* ---- Cleaning ------------------------------------------------------------ */

typedef struct {
    int handle;
    FILE *blocks;           /* the blocks' stream, or NULL with csv */
    KtCleanCsv *csv;        /* the CSV writer, or NULL */
    KtCleanText shown;      /* an address in UTF-8 for its heading */
    KtCleanText unquoted;   /* an unused text of a CSV record as typed */
    CleanResult result;
    unsigned long count, failed, skipped, unmapped;
    unsigned long byType[26];
    int outputFailed;
} CleanRun;

static void clean_report_status(const char *what, int status) {
    const char *text = KTErrMsg(status);
    fprintf(stderr, "ktclean: %s: %s (status %d)\n", what, text != NULL ? text : "", status);
}

/* Writes UTF-8 text for a reader at a terminal: a control character
 * (C0, DEL and the C1 block) is written as an escape, \0 for NUL, \xHH
 * for the others of one byte, \u00HH for C1, so that no byte of the input
 * can move the cursor, recolour or retitle the terminal. */
static void clean_put_escaped(FILE *out, const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == 0) {
            fputs("\\0", out);
        } else if (c < 0x20 || c == 0x7F) {
            fprintf(out, "\\x%02X", c);
        } else if (c == 0xC2 && i + 1 < length && (unsigned char)text[i + 1] >= 0x80 &&
                   (unsigned char)text[i + 1] <= 0x9F) {
            fprintf(out, "\\u%04X", (unsigned char)text[++i]);
        } else {
            fputc(c, out);
        }
    }
}

/* Prints " text" when the text is not empty, then the line end. */
static void clean_print_value(FILE *out, const char *label, const char *text) {
    fputs(label, out);
    if (text[0] != '\0') {
        fputc(' ', out);
        clean_put_escaped(out, text, strlen(text));
    }
    fputc('\n', out);
}

/* Prints the first line of an address's block; a NUL byte of the record
 * is shown as \0, so that the text is never shown cut short, and every
 * other control character escaped. */
static void clean_print_heading(CleanRun *run, const KtCleanInput *in) {
    FILE *out = run->blocks;
    ktclean_text_clear(&run->shown);
    if (!ktclean_cp1252_to_utf8(in->address.text, in->address.length, &run->shown)) {
        run->shown.length = 0;
    }
    fprintf(out, "address %lu (line %lu): ", run->count, in->firstLine);
    clean_put_escaped(out, run->shown.text, run->shown.length);
    fputc('\n', out);
}

/* Prints an address's block. */
static void clean_print_block(CleanRun *run, const KtCleanInput *in) {
    FILE *out = run->blocks;
    const CleanResult *r = &run->result;
    clean_print_heading(run, in);
    if (r->code[0] != '\0') {
        clean_print_value(out, "  match code:", r->code);
        clean_print_value(out, "  country:", r->iso);
        clean_print_value(out, "  postcode:", r->postcode.text != NULL ? r->postcode.text : "");
        const char *p = r->lines.text;
        for (size_t n = 0; n < r->lineCount; ++n, p += strlen(p) + 1) {
            char label[32];
            snprintf(label, sizeof label, "  line %zu:", n + 1);
            clean_print_value(out, label, p);
        }
        p = r->unused.text;
        for (size_t n = 0; n < r->unusedCount; ++n, p += strlen(p) + 1) clean_print_value(out, "  unused:", p);
    }
    if (r->failure != NULL) {
        if (r->status == 0) {
            fprintf(out, "  status: %s\n", r->failure);
        } else {
            const char *text = KTErrMsg(r->status);
            fprintf(out, "  status: %d", r->status);
            if (text != NULL && text[0] != '\0') fprintf(out, " %s", text);
            fputc('\n', out);
        }
    }
    fputc('\n', out);
}

/* Cleans one address into run->result; 0, or the failing status (with
 * result.failure saying what failed). */
static int clean_one(CleanRun *run, const KtCleanInput *in) {
    CleanResult *r = &run->result;
    char postcode[CLEAN_TEXT_SIZE] = "";
    char text[CLEAN_TEXT_SIZE];
    int search = KT_BATCH_NO_HANDLE;
    clean_result_clear(r);
    int status = KTBatchGX_Clean(run->handle, in->address.text, &search, postcode, (int)sizeof postcode, r->iso,
                                 r->code, (int)sizeof r->code);
    if (status < 0) {
        r->code[0] = '\0';
        r->status = status;
        r->failure = "search failed";
        return status;
    }
    int ok = clean_add_text(&r->postcode, postcode);
    int count = 0;
    status = KTBatchGX_FormattedLineCount(search, &count);
    for (int n = 0; status >= 0 && ok && n < count; ++n) {
        text[0] = '\0';
        status = KTBatchGX_GetFormattedLine(search, n, text, (int)sizeof text);
        if (status >= 0) ok = clean_add_text(&r->lines, text), ++r->lineCount;
    }
    if (status >= 0) status = KTBatchGX_UnusedLineCount(search, &count);
    for (int n = 0; status >= 0 && ok && n < count; ++n) {
        text[0] = '\0';
        status = KTBatchGX_GetUnusedLine(search, n, text, (int)sizeof text);
        if (status < 0) break;
        /* A CSV field reaches the library quoted when it holds a comma or
         * a quote; its unused text is shown as the field held it. */
        const char *unused = text;
        if (in->csv) {
            ok = ktclean_input_unquote(text, strlen(text), &run->unquoted);
            unused = run->unquoted.text;
        }
        if (ok) ok = clean_add_text(&r->unused, unused), ++r->unusedCount;
    }
    const int ended = KTBatchGX_EndSearch(search);
    if (status >= 0) status = ended;
    if (status >= 0 && !ok) status = KT_ERR_NO_MEMORY;
    if (status < 0) {
        r->status = status;
        r->failure = "reading the results failed";
        return status;
    }
    return 0;
}

/* Writes the address's row or block; a failure to write is noted in the
 * run and ends it. */
static void clean_output(CleanRun *run, const KtCleanInput *in) {
    if (run->csv == NULL) {
        clean_print_block(run, in);
        return;
    }
    const CleanResult *r = &run->result;
    /* A failed address's row says why in its status cell: what failed,
     * then the library's status and its text. */
    char status[CLEAN_TEXT_SIZE] = "";
    if (r->failure != NULL && r->status == 0) {
        snprintf(status, sizeof status, "%s", r->failure);
    } else if (r->failure != NULL) {
        const char *text = KTErrMsg(r->status);
        snprintf(status, sizeof status, "%s: status %d%s%s", r->failure, r->status,
                 text != NULL && text[0] != '\0' ? " " : "", text != NULL ? text : "");
    }
    const char *code = r->code[0] != '\0' ? r->code : CLEAN_FAILED_MATCH_CODE;
    KtCleanRow row = {in, code, status, r->iso, r->postcode.text != NULL ? r->postcode.text : "",
                      &r->lines, r->lineCount, &r->unused, r->unusedCount};
    if (!ktclean_csv_add(run->csv, &row)) {
        fprintf(stderr, "ktclean: cannot write the temporary file of the CSV rows: %s\n", strerror(errno));
        run->outputFailed = 1;
    }
}

static double clean_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Writes why the reader failed or skipped a record to standard error. */
static void clean_report_input_error(const KtCleanInput *in) {
    switch (in->error) {
    case KTCLEAN_INPUT_READ_ERROR:
        fprintf(stderr, "ktclean: cannot read the input at line %lu: %s\n", in->errorLine, strerror(errno));
        break;
    case KTCLEAN_INPUT_OPEN_QUOTE:
        fprintf(stderr,
                "ktclean: line %lu: quoted field not closed (no closing quote followed by a comma or a line"
                " end within %d lines); line skipped\n",
                in->errorLine, KTCLEAN_RECORD_LINES);
        break;
    case KTCLEAN_INPUT_AFTER_QUOTE:
        fprintf(stderr,
                "ktclean: line %lu: text after the closing quote of a field (only a comma or the line end may"
                " follow it, not even a blank); record skipped\n",
                in->errorLine);
        break;
    case KTCLEAN_INPUT_NOT_UTF8:
        fprintf(stderr,
                "ktclean: line %lu: not UTF-8 (byte 0x%02X); record skipped (for a Latin-1 file use --latin1)\n",
                in->errorLine, in->errorByte);
        break;
    case KTCLEAN_INPUT_NO_MEMORY:
    default:
        fprintf(stderr, "ktclean: line %lu: out of memory\n", in->errorLine);
        break;
    }
}

/* ---- Progress ------------------------------------------------------------ */

typedef struct {
    int terminal;               /* standard error is a terminal */
    double start, last;
    unsigned long long size;    /* the input's size, 0 when not known */
    int shown;                  /* a progress line is on the terminal */
    int outputTerminal;         /* the blocks go to a terminal too */
} CleanProgress;

static void clean_progress_start(CleanProgress *p, FILE *input) {
    memset(p, 0, sizeof *p);
    p->terminal = isatty(STDERR_FILENO);
    p->outputTerminal = isatty(STDOUT_FILENO);
    p->start = p->last = clean_seconds();
    struct stat info;
    if (fstat(fileno(input), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        p->size = (unsigned long long)info.st_size;
}

/* Reports the progress now and then: on a terminal one line rewritten in
 * place (addresses, rate, time left when the input's size is known);
 * otherwise a line every few seconds. */
static void clean_progress(CleanProgress *p, unsigned long count, unsigned long long bytes) {
    if (count % CLEAN_PROGRESS_EVERY != 0) return;
    const double now = clean_seconds();
    if (now - p->last < (p->terminal ? CLEAN_TERMINAL_SECONDS : CLEAN_PROGRESS_SECONDS)) return;
    p->last = now;
    const double elapsed = now - p->start;
    const double rate = elapsed > 0 ? (double)count / elapsed : 0;
    if (!p->terminal) {
        fprintf(stderr, "ktclean: %lu addresses cleaned (%.0f a second)\n", count, rate);
        return;
    }
    char left[48] = "";
    if (p->size > 0 && bytes > 0 && bytes <= p->size) {
        const double seconds = elapsed * (double)(p->size - bytes) / (double)bytes;
        const unsigned long s = (unsigned long)(seconds + 0.5);
        snprintf(left, sizeof left, ", %lu:%02lu:%02lu left", s / 3600, s / 60 % 60, s % 60);
    }
    fprintf(stderr, "\rktclean: %lu addresses, %.0f a second%s   ", count, rate, left);
    fflush(stderr);
    p->shown = 1;
}

static void clean_progress_end(CleanProgress *p) {
    if (p->shown) fputs("\r\033[K", stderr);
    p->shown = 0;
}

/* What each match type letter says (README: "Reading the match code"). */
static const char *clean_match_type_text(char type) {
    switch (type) {
    case 'R': return "a whole address, with postcode";
    case 'Q': return "a whole address, without postcode";
    case 'P': return "part of an address, with postcode";
    case 'O': return "part of an address, without postcode";
    case 'N': return "several addresses fit: what they share, a differing detail left out, with postcode";
    case 'M': return "several addresses fit: what they share, a differing detail left out, without postcode";
    case 'K': return "no usable match";
    case 'A': return "not searched, or the search gave no entry";
    case 'B': return "not searched: no letter or digit";
    case 'C': return "not searched: the country is not open";
    case 'D': return "not searched: no country spotted";
    default: return "";
    }
}

/* The summary at the end of the run, on standard error: the addresses
 * read, how many got each match type, how many failed. A failed address
 * has no match type of its own: its line is labelled A, as the CSV
 * output's match code A000... marks its row, so that the counts add up to
 * the addresses read. */
static void clean_summary(const CleanRun *run) {
    fprintf(stderr, "ktclean: %lu address%s read", run->count, run->count == 1 ? "" : "es");
    if (run->skipped > 0) fprintf(stderr, ", %lu record%s skipped (named above)", run->skipped, run->skipped == 1 ? "" : "s");
    fputs(run->count > 0 ? "; match types:\n" : "\n", stderr);
    static const char order[] = "RQPONMKABCD";
    for (const char *t = order; *t != '\0'; ++t) {
        const unsigned long n = run->byType[*t - 'A'];
        if (n > 0) fprintf(stderr, "  %c %8lu  %s\n", *t, n, clean_match_type_text(*t));
    }
    for (int t = 0; t < 26; ++t)
        if (run->byType[t] > 0 && strchr(order, 'A' + t) == NULL) fprintf(stderr, "  %c %8lu\n", 'A' + t, run->byType[t]);
    if (run->failed > 0)
        fprintf(stderr, "  %c %8lu  failed, named above (match code %.4s... in the CSV output)\n",
                CLEAN_FAILED_MATCH_CODE[0], run->failed, CLEAN_FAILED_MATCH_CODE);
    if (run->unmapped > 0)
        fprintf(stderr, "ktclean: %lu address%s held characters that Windows-1252 lacks, searched as '?'\n",
                run->unmapped, run->unmapped == 1 ? "" : "es");
    if (run->failed > 0) fprintf(stderr, "ktclean: %lu of %lu addresses failed\n", run->failed, run->count);
}

/* Cleans every address of the input, going on past addresses that fail
 * and records that are skipped; 0, or 1 when one failed or was skipped,
 * or the input could not be read. */
static int clean_all(CleanRun *run, KtCleanInput *in) {
    CleanProgress progress;
    clean_progress_start(&progress, in->file);
    int result = 0;
    while (!run->outputFailed) {
        const int got = ktclean_input_next(in);
        if (got == KTCLEAN_SKIPPED || got == KTCLEAN_FAILED) {
            clean_progress_end(&progress);
            clean_report_input_error(in);
            result = 1;
            if (got == KTCLEAN_SKIPPED) {
                ++run->skipped;
                continue;
            }
        }
        if (got != KTCLEAN_RECORD) break;
        ++run->count;
        if (in->unmapped > 0) ++run->unmapped;
        if (in->nulLine != 0) {
            /* The text stops at the NUL byte in C strings: a search would
             * clean a silently cut address. */
            clean_progress_end(&progress);
            fprintf(stderr, "ktclean: line %lu: NUL byte in input\n", in->nulLine);
            clean_result_clear(&run->result);
            run->result.failure = "NUL byte in input";
            ++run->failed;
        } else if (clean_one(run, in) != 0) {
            char what[96];
            snprintf(what, sizeof what, "address %lu (line %lu): %s", run->count, in->firstLine,
                     run->result.failure);
            clean_progress_end(&progress);
            clean_report_status(what, run->result.status);
            ++run->failed;
        } else {
            const char type = run->result.code[0];
            if (type >= 'A' && type <= 'Z') ++run->byType[type - 'A'];
        }
        /* Blocks written to the terminal start on a clean line, not after
         * the progress line. */
        if (progress.outputTerminal) clean_progress_end(&progress);
        clean_output(run, in);
        clean_progress(&progress, run->count, in->bytesRead);
    }
    clean_progress_end(&progress);
    if (run->outputFailed) result = 1;
    if (run->failed > 0) result = 1;
    clean_summary(run);
    return result;
}

/* Cleans every address into the blocks on standard output, or with
 * outputName into that CSV file (- standard output), made only now that
 * the library is ready; 0, or 1 as clean_all, or when the output cannot
 * be written. */
static int clean_with_output(CleanRun *run, KtCleanInput *in, const char *outputName, const char *tempDir) {
    if (outputName == NULL) return clean_all(run, in);
    FILE *output = strcmp(outputName, "-") == 0 ? stdout : fopen(outputName, "w");
    KtCleanCsv csv;
    if (output == NULL || !ktclean_csv_open(&csv, output, tempDir)) {
        fprintf(stderr, "ktclean: cannot write %s: %s\n", output == NULL ? outputName : tempDir, strerror(errno));
        if (output != NULL && output != stdout) fclose(output);
        return 1;
    }
    run->csv = &csv;
    run->blocks = NULL;
    int result = clean_all(run, in);
    if (!ktclean_csv_finish(&csv)) {
        fprintf(stderr, "ktclean: cannot write %s: %s\n", outputName, strerror(errno));
        result = 1;
    }
    if (output != stdout && fclose(output) != 0) {
        fprintf(stderr, "ktclean: cannot write %s: %s\n", outputName, strerror(errno));
        result = 1;
    }
    run->csv = NULL;
    return result;
}

/* ---- Start-up -------------------------------------------------------------- */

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

/* The variable the temporary directory came from ("TEMP" or "TMPDIR"; NULL
 * for the default /tmp), named when the library cannot use it. */
static const char *g_tempSource = NULL;

/* The library makes its temporary files in the directory of the key
 * TempDir, else of the variable TEMP, else in the working directory: unless
 * the user set TEMP, it is pointed at $TMPDIR, else /tmp, so that nothing
 * is written where the user works. The directory is copied into dir. */
static void clean_set_temp_dir(char *dir, size_t size) {
    const char *temp = getenv("TEMP");
    g_tempSource = "TEMP";
    if (temp == NULL || temp[0] == '\0') {
        temp = getenv("TMPDIR");
        g_tempSource = "TMPDIR";
        if (temp == NULL || temp[0] == '\0') {
            temp = "/tmp";
            g_tempSource = NULL;
        }
        setenv("TEMP", temp, 1);
    }
    snprintf(dir, size, "%s", temp);
}

/* The newest failure's entry i of the library's error history, when its
 * detail, in brackets, is a full path ("File not found (/data/gbr.tpx)"):
 * its text into what and the path into path (each KT_PATH_SIZE bytes).
 * 1 with such an entry, 0 with another, -1 past the last. */
static int clean_history_entry(int i, char *what, char *path) {
    char entry[512];
    if (i >= 32 || KTErrorHistory(0, i, entry, (int)sizeof entry) != 0) return -1;
    const char *open = strstr(entry, " (/");
    const size_t n = strlen(entry);
    if (open == NULL || n == 0 || entry[n - 1] != ')') return 0;
    const char *text = entry;
    while (*text == '>' || *text == ' ') ++text;
    if (text >= open) return 0;
    snprintf(what, KT_PATH_SIZE, "%.*s", (int)(open - text), text);
    snprintf(path, KT_PATH_SIZE, "%.*s", (int)(entry + n - 1 - (open + 2)), open + 2);
    return 1;
}

/* Lists on standard error the files that the newest failure names (see
 * clean_history_entry). 1 when one was listed. */
static int clean_report_files(void) {
    int listed = 0;
    char what[KT_PATH_SIZE], path[KT_PATH_SIZE];
    for (int i = 0, got; (got = clean_history_entry(i, what, path)) >= 0; ++i) {
        if (got == 0) continue;
        fprintf(stderr, "ktclean:   %s: %s\n", what, path);
        listed = 1;
    }
    return listed;
}

/* Copies into path (KT_PATH_SIZE bytes) the first file the newest
 * failure names (see clean_history_entry) whose full path begins with
 * prefix; with missing, only one that is not there. 1 when one was
 * found. */
static int clean_history_file(const char *prefix, int missing, char *path) {
    char what[KT_PATH_SIZE];
    for (int i = 0, got; (got = clean_history_entry(i, what, path)) >= 0; ++i) {
        if (got == 0 || strncmp(path, prefix, strlen(prefix)) != 0) continue;
        if (missing && ktclean_file_state(path, NULL) != KTCLEAN_FILE_MISSING) continue;
        return 1;
    }
    return 0;
}

/* The library looks for the language file, the country file and the
 * server configuration in its program directory: the key ProgDir of the
 * main configuration file, else that file's directory. Copies the
 * directory without a trailing '/' into dir. */
static void clean_prog_dir(char *dir, size_t size) {
    snprintf(dir, size, "%s", gsProgDir);
    size_t n = strlen(dir);
    while (n > 1 && dir[n - 1] == '/') dir[--n] = '\0';
}

/* 1 when the file exists (a readable file or not). */
static int clean_exists(const char *path) {
    return ktclean_file_state(path, NULL) != KTCLEAN_FILE_MISSING;
}

/* Copies into dir the directory of this program (without a trailing
 * '/'); 0 when it cannot be found. */
static int clean_own_dir(char *dir, size_t size) {
    if (size < 2) return 0;
    const ssize_t n = readlink("/proc/self/exe", dir, size - 1);
    if (n <= 0) return 0;
    dir[n] = '\0';
    char *slash = strrchr(dir, '/');
    if (slash == NULL) return 0;
    if (slash == dir) dir[1] = '\0';
    else *slash = '\0';
    return 1;
}

/* What to do about a file of the program directory dir that the sample
 * set holds: run ktsample again (found beside ktclean when it is there),
 * which writes every file of the set anew; with another data set, what
 * else. */
static void clean_advise_sample(const char *dir, const char *name, const char *otherwise) {
    char own[KT_PATH_SIZE], sample[KT_PATH_SIZE + 16];
    const int found = clean_own_dir(own, sizeof own) &&
                      snprintf(sample, sizeof sample, "%s/ktsample", own) < (int)sizeof sample &&
                      clean_exists(sample);
    fprintf(stderr, "ktclean: with the sample set, run %s %s again (scripts/sample.sh does so): it writes"
                    " %s and every other file of the set anew\n", found ? sample : "ktsample", dir, name);
    fprintf(stderr, "ktclean: with another data set, %s\n", otherwise);
}

/* 1 when the key ProgDir of the main configuration file names the
 * program directory (else it is that file's own directory). */
static int clean_prog_dir_key(void) {
    char value[KT_PATH_SIZE];
    return ktclean_config_value(gsIniDefault, "KTDefault", "ProgDir", value, sizeof value) == 1 && value[0] != '\0';
}

/* What to do about the language file ktclean.044 of the program
 * directory dir: when the key ProgDir names dir, correct it; with the
 * sample set otherwise, run ktsample again; either way, or copy the
 * library's language file there (in the build that made ktclean,
 * resources/ beside tools/, else in an installation's share/). */
static void clean_advise_language(const char *dir) {
    char own[KT_PATH_SIZE], source[2 * KT_PATH_SIZE] = "";
    if (clean_own_dir(own, sizeof own)) {
        char *up = strrchr(own, '/');
        if (up != NULL && up != own) {
            *up = '\0';
            const char *places[] = {"resources/ktaddr.044", "share/ktaddr/ktaddr.044"};
            for (size_t i = 0; i < 2 && source[0] == '\0'; ++i) {
                snprintf(source, sizeof source, "%s/%s", own, places[i]);
                if (!clean_exists(source)) source[0] = '\0';
            }
        }
    }
    char otherwise[4 * KT_PATH_SIZE];
    if (source[0] != '\0')
        snprintf(otherwise, sizeof otherwise, "copy the library's language file %s there as ktclean.044", source);
    else
        snprintf(otherwise, sizeof otherwise,
                 "copy the library's language file ktaddr.044 there as ktclean.044 (resources/ktaddr.044"
                 " of the library's build, or share/ktaddr/ktaddr.044 of its installation)");
    if (clean_prog_dir_key()) {
        fprintf(stderr, "ktclean: correct the key ProgDir of %s to the directory that holds ktclean.044 (or"
                        " remove it: the directory of %s is then the program directory), or %s\n",
                gsIniDefault, gsIniDefault, otherwise);
        return;
    }
    clean_advise_sample(dir, "ktclean.044", otherwise);
}

/* Names why the library could not take the language file ktclean.044 of
 * the program directory dir (missing, empty, unreadable, a directory, or
 * else damaged), and what to do. */
static void clean_report_language_file(const char *dir) {
    char file[KT_PATH_SIZE + 16];
    snprintf(file, sizeof file, "%s/ktclean.044", dir);
    const int keyed = clean_prog_dir_key();
    int error = 0;
    switch (ktclean_file_state(file, &error)) {
    case KTCLEAN_FILE_MISSING:
        fprintf(stderr, "ktclean: the language file ktclean.044 is missing from %s (the program directory: %s"
                        " %s)\n", dir, keyed ? "the key ProgDir of" : "the directory of", gsIniDefault);
        break;
    case KTCLEAN_FILE_EMPTY:
        fprintf(stderr, "ktclean: the language file %s is empty\n", file);
        break;
    case KTCLEAN_FILE_DIRECTORY:
        fprintf(stderr, "ktclean: the language file %s is a directory\n", file);
        break;
    case KTCLEAN_FILE_UNREADABLE:
        fprintf(stderr, "ktclean: the language file %s cannot be read: %s\n", file, strerror(error));
        break;
    default:
        fprintf(stderr, "ktclean: the language file %s is damaged (cut short?): the library cannot read its"
                        " texts from it\n", file);
        clean_report_files();
        break;
    }
    clean_advise_language(dir);
}

/* A whole language file holds a text for every status the library
 * answers; one that has none for the failing status is damaged, most
 * likely cut short, and the library read settings it needs from it too.
 * Names the file and what to do; 1 when it did. */
static int clean_report_damaged_language(int status) {
    char fallback[32];
    snprintf(fallback, sizeof fallback, "Error %d", status);
    const char *text = KTErrMsg(status);
    if (text == NULL || strcmp(text, fallback) != 0) return 0;
    char dir[KT_PATH_SIZE];
    clean_prog_dir(dir, sizeof dir);
    fprintf(stderr, "ktclean: the language file %s/ktclean.044 is damaged (cut short?): it has no text for status"
                    " %d, which a whole language file has, and the library reads its texts and settings from"
                    " it\n", dir, status);
    clean_advise_language(dir);
    return 1;
}

/* After the cause of a failure is named: the library's own answer to
 * what (its status and text), and the files its error history names. */
static void clean_report_answer(const char *what, int status) {
    const char *text = KTErrMsg(status);
    fprintf(stderr, "ktclean: (the library's answer to %s: %s, status %d)\n", what, text != NULL ? text : "",
            status);
    clean_report_files();
}

/* What to do about a temporary directory the library cannot use: the
 * key TempDir, or the variable it came from. */
static void clean_advise_temp_dir(void) {
    if (g_tempSource != NULL)
        fprintf(stderr, "ktclean: correct the key TempDir of %s or the variable %s (%s)\n", gsIniDefault,
                g_tempSource, getenv("TEMP"));
    else
        fprintf(stderr, "ktclean: correct the key TempDir of %s, or set TMPDIR to a directory you can write\n",
                gsIniDefault);
}

/* A file the library could not create in its temporary directory (one
 * that exists but cannot be written): names the directory, the system's
 * reason when a file of its own cannot be made there either, and what to
 * do; 1 when the failing file lies there. */
static int clean_report_temp_file(void) {
    char dir[KT_PATH_SIZE + 1], path[KT_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", gsTempDir);
    size_t n = strlen(dir);
    while (n > 1 && dir[n - 1] == '/') dir[--n] = '\0';
    if (n == 0) return 0;
    if (n > 1) snprintf(dir + n, sizeof dir - n, "/");
    if (!clean_history_file(dir, 0, path) || strchr(path + strlen(dir), '/') != NULL) return 0;
    if (n > 1) dir[n] = '\0';
    /* The library's own error carries no reason: try a file of ours. */
    char probe[KT_PATH_SIZE + 32];
    snprintf(probe, sizeof probe, "%s/ktcleanXXXXXX", dir);
    const int fd = mkstemp(probe);
    const int error = errno;
    if (fd >= 0) {
        close(fd);
        unlink(probe);
    }
    fprintf(stderr, "ktclean: cannot create the temporary file %s in the temporary directory %s%s%s\n", path, dir,
            fd < 0 ? ": " : "", fd < 0 ? strerror(error) : "");
    clean_advise_temp_dir();
    return 1;
}

/* Names the cause of a failed start of the library and what to do. */
static void clean_report_begin_failure(int status, const char *config, int configGiven) {
    if (gsIniDefault[0] == '\0') {
        if (configGiven)
            fprintf(stderr, "ktclean: the configuration file %s was not found (looked for in the working"
                            " directory, then each directory of PATH)\n", config);
        else
            fprintf(stderr, "ktclean: no configuration file: %s is neither in the working directory nor in a"
                            " directory of PATH\n", config);
        fprintf(stderr, "ktclean: name one with -c FILE (scripts/sample.sh writes the sample's,"
                        " build/sample/ktfarol.ini)\n");
        return;
    }
    char dir[KT_PATH_SIZE];
    clean_prog_dir(dir, sizeof dir);
    if (dir[0] != '\0' && ktclean_file_state(dir, NULL) != KTCLEAN_FILE_DIRECTORY) {
        /* The default program directory is the configuration file's own:
         * one that is no directory came from the key ProgDir. */
        fprintf(stderr, "ktclean: cannot start the library with %s: its key ProgDir names %s, which %s (the"
                        " program directory: it holds the language file ktclean.044, the country file country.ini"
                        " and the server configuration ktxserve.ini)\n",
                gsIniDefault, dir, clean_exists(dir) ? "is not a directory" : "does not exist");
        fprintf(stderr, "ktclean: correct the key ProgDir of %s to the directory that holds those files, or"
                        " remove it to use the directory of %s\n", gsIniDefault, gsIniDefault);
        return;
    }
    if (status == KT_ERR_RESOURCE_FILE) {
        if (dir[0] == '\0') {
            snprintf(dir, sizeof dir, "%.*s", (int)(KTBaseFileName(gsIniDefault) - gsIniDefault), gsIniDefault);
            if (strlen(dir) > 1) dir[strlen(dir) - 1] = '\0';
        }
        clean_report_language_file(dir);
        return;
    }
    char what[512];
    snprintf(what, sizeof what, "cannot start the library with %s", gsIniDefault);
    if (clean_report_damaged_language(status)) {
        clean_report_answer("starting the library", status);
        return;
    }
    clean_report_status(what, status);
    clean_report_files();
    if (status == KT_ERR_TEMP_DIR)
        clean_advise_temp_dir();
    else if (status == KT_ERR_DATA_DIR)
        fprintf(stderr, "ktclean: correct the key DataDir of %s\n", gsIniDefault);
}

/* Names the cause of a failed start of the batch API and what to do: most
 * often the server configuration ktxserve.ini is missing, looked for in
 * the program directory, then in the directory of the variable KTXSERVE
 * (the home directory when it is unset). */
static void clean_report_startup_failure(int status) {
    if (clean_report_damaged_language(status) || (status == KT_ERR_FILE_CREATE && clean_report_temp_file())) {
        clean_report_answer("starting the batch API", status);
        return;
    }
    char dir[KT_PATH_SIZE], file[KT_PATH_SIZE + 16];
    clean_prog_dir(dir, sizeof dir);
    snprintf(file, sizeof file, "%s/ktxserve.ini", dir);
    const char *env = getenv("KTXSERVE");
    char other[KT_PATH_SIZE + 16] = "";
    if (env != NULL && env[0] != '\0') snprintf(other, sizeof other, "%s/ktxserve.ini", env);
    if (status == KT_ERR_FILE_NOT_FOUND && !clean_exists(file) && (other[0] == '\0' || !clean_exists(other))) {
        fprintf(stderr, "ktclean: the server configuration file %s was not found (ktxserve.ini, which installs"
                        " the countries and their data files, is looked for in the program directory: the key"
                        " ProgDir of %s, else that file's directory; then in the directory the variable"
                        " KTXSERVE names: %s)\n",
                file, gsIniDefault, env != NULL && env[0] != '\0' ? env : "unset, the home directory");
        char otherwise[4 * KT_PATH_SIZE];
        snprintf(otherwise, sizeof otherwise, "put its ktxserve.ini in %s, or set KTXSERVE to the directory"
                 " that holds it", dir);
        clean_advise_sample(dir, "ktxserve.ini", otherwise);
        clean_report_answer("starting the batch API", status);
        return;
    }
    clean_report_status("cannot start the batch API", status);
    if (!clean_report_files())
        fprintf(stderr, "ktclean: check the server configuration file %s and the data files it names\n", file);
}

/* The server configuration file as the library looks for it: ktxserve.ini
 * of the program directory, else of the directory KTXSERVE names; the
 * first when neither is there. */
static void clean_server_config(char *file, size_t size) {
    char dir[KT_PATH_SIZE];
    clean_prog_dir(dir, sizeof dir);
    snprintf(file, size, "%s/ktxserve.ini", dir);
    const char *env = getenv("KTXSERVE");
    if (clean_exists(file) || env == NULL || env[0] == '\0') return;
    char other[KT_PATH_SIZE + 16];
    snprintf(other, sizeof other, "%s/ktxserve.ini", env);
    if (clean_exists(other)) snprintf(file, size, "%s", other);
}

/* Names a file of a data set that is not there, empty, unreadable or a
 * directory; 1 when it named it. */
static int clean_report_data_file(const char *dataId, const char *path) {
    int error = 0;
    const KtCleanFileState state = ktclean_file_state(path, &error);
    if (state == KTCLEAN_FILE_READABLE) return 0;
    fprintf(stderr, "ktclean: the file %s of the data set %s ", path, dataId);
    if (state == KTCLEAN_FILE_MISSING) fputs("was not found\n", stderr);
    else if (state == KTCLEAN_FILE_EMPTY) fputs("is empty\n", stderr);
    else if (state == KTCLEAN_FILE_DIRECTORY) fputs("is a directory\n", stderr);
    else fprintf(stderr, "cannot be read: %s\n", strerror(error));
    return 1;
}

/* The data set's files, while they are checked one by one. */
typedef struct {
    const char *dataId;
    char names[1024];
    int named;
    char file[KT_PATH_SIZE + 16]; /* with named, the file named */
} CleanDataFiles;

static void clean_check_data_file(const char *path, void *user) {
    CleanDataFiles *files = (CleanDataFiles *)user;
    const size_t n = strlen(files->names);
    if (n + 1 < sizeof files->names)
        snprintf(files->names + n, sizeof files->names - n, "%s%s", n > 0 ? ", " : "", path);
    if (!files->named && (files->named = clean_report_data_file(files->dataId, path)))
        snprintf(files->file, sizeof files->file, "%s", path);
}

/* Checks what the key CountryBase of the section names: each country
 * installed by the server configuration (or its files in the data
 * directory), its data set's files there, not empty and readable; with
 * KT_ERR_READ_SEEK (a data file that cannot be read to its end) the data
 * set's files are named as the suspects. Names the first fault found and
 * what to do; 1 when it named one. */
static int clean_report_countries(int status, const char *batchIni, const char *section) {
    char base[256];
    const int got = ktclean_config_value(batchIni, section, "CountryBase", base, sizeof base);
    if (got < 0) return 0;
    char server[KT_PATH_SIZE + 16], installed[256] = "", dataDir[KT_PATH_SIZE] = "";
    clean_server_config(server, sizeof server);
    ktclean_installed_countries(installed, sizeof installed);
    KTGetDataDirEx(0, dataDir);
    if (base[0] == '\0') {
        fprintf(stderr, "ktclean: the key CountryBase of [%s] in %s is %s: it names the countries to clean\n",
                section, batchIni, got ? "empty" : "missing");
        fprintf(stderr, "ktclean: set it to a country that the server configuration %s installs (%s)\n", server,
                installed[0] != '\0' ? installed : "none");
        return 1;
    }
    const char *rest = base;
    while (rest != NULL && *rest != '\0') {
        char code[256];
        rest = KTStrCpyDelim(code, rest, sizeof code, ' ');
        if (code[0] == '\0' || strcasecmp(code, "NUL") == 0) continue;
        char files[KT_PATH_SIZE], tree[KT_PATH_SIZE + 8];
        if (!ktclean_data_set_files(code, files, sizeof files)) continue;
        snprintf(tree, sizeof tree, "%s.dts", files);
        const int isInstalled = ktclean_is_installed(code);
        if (!isInstalled && !clean_exists(tree)) {
            fprintf(stderr, "ktclean: the key CountryBase of [%s] in %s names %s, a country without a data set:"
                            " the server configuration %s installs %s (its key InstalledCountries), and the data"
                            " directory %s holds no %s\n",
                    section, batchIni, code, server, installed[0] != '\0' ? installed : "none", dataDir,
                    KTBaseFileName(tree));
            fprintf(stderr, "ktclean: correct the key CountryBase to a country installed, or install a data set"
                            " for %s\n", code);
            return 1;
        }
        CleanDataFiles check;
        memset(&check, 0, sizeof check);
        check.dataId = code;
        check.named = clean_report_data_file(code, tree);
        snprintf(check.file, sizeof check.file, "%s", tree);
        if (!check.named) ktclean_each_data_file(files, clean_check_data_file, &check);
        /* A file that is not there is not among those the directory
         * lists: the library's error history names it. */
        char prefix[KT_PATH_SIZE + 8];
        snprintf(prefix, sizeof prefix, "%s.", files);
        if (!check.named && status == KT_ERR_FILE_NOT_FOUND &&
            clean_history_file(prefix, 1, check.file))
            check.named = clean_report_data_file(code, check.file);
        if (!check.named && status == KT_ERR_READ_SEEK) {
            fprintf(stderr, "ktclean: a file of the data set %s cannot be read to its end (damaged or cut short?):"
                            " %s\n", code, check.names);
            snprintf(check.file, sizeof check.file, "%s.*", files);
            check.named = 1;
        }
        if (!check.named) continue;
        char dir[KT_PATH_SIZE];
        snprintf(dir, sizeof dir, "%.*s", (int)(KTBaseFileName(files) - files), files);
        if (strlen(dir) > 1) dir[strlen(dir) - 1] = '\0';
        /* Where the files lie comes from the data set's entry in the
         * server configuration, else from the data directory. */
        char otherwise[4 * KT_PATH_SIZE];
        if (isInstalled) {
            fprintf(stderr, "ktclean: the data set %s is %s.* (its entry in the key InstalledCountries of %s,"
                            " below the program directory)\n", code, files, server);
            snprintf(otherwise, sizeof otherwise, "install the data set's files there again, or correct its entry"
                     " in the key InstalledCountries of %s", server);
        } else {
            fprintf(stderr, "ktclean: the data set %s is %s.* (the data directory: the key DataDir of %s)\n", code,
                    files, batchIni);
            snprintf(otherwise, sizeof otherwise, "install the data set's files there again, or correct the key"
                     " DataDir of %s", batchIni);
        }
        clean_advise_sample(dir, KTBaseFileName(check.file), otherwise);
        return 1;
    }
    return 0;
}

/* Names the cause of a failed opening of the batch configuration and what
 * to do: the fault found first (a section the file lacks, the language
 * file, a country or its data set, the country file), the library's
 * answer after it; the library's answer alone when none is found. */
static void clean_report_open_failure(int status, const char *batchIni, const char *section) {
    const char *name = section[0] != '\0' ? section : "KTDefault";
    char what[512];
    snprintf(what, sizeof what, "cannot open section [%s] of %s", name, batchIni);
    /* A section that the file lacks is said so, instead of the library's
     * status (the layout name is not valid, or no country named). */
    char sections[256];
    if (ktclean_config_has_section(batchIni, name, sections, sizeof sections) == 0) {
        if (section[0] != '\0') {
            fprintf(stderr, "ktclean: %s: there is no section [%s] in %s\n", what, section, batchIni);
            fprintf(stderr, "ktclean: name a section of %s with -s (its sections: %s), or leave -s out to use"
                            " [KTDefault]\n", batchIni, sections[0] != '\0' ? sections : "none");
            return;
        }
        if (ktclean_file_state(batchIni, NULL) == KTCLEAN_FILE_EMPTY)
            fprintf(stderr, "ktclean: the configuration file %s is empty: the section [KTDefault] is missing\n",
                    batchIni);
        else
            fprintf(stderr, "ktclean: there is no section [KTDefault] in %s (its sections: %s)\n", batchIni,
                    sections[0] != '\0' ? sections : "none");
        fprintf(stderr, "ktclean: [KTDefault] holds the key CountryBase (the countries to clean) and the address"
                        " layout (AddressLineCount, AddressLine1..)\n");
        char dir[KT_PATH_SIZE], otherwise[4 * KT_PATH_SIZE];
        snprintf(dir, sizeof dir, "%.*s", (int)(KTBaseFileName(batchIni) - batchIni), batchIni);
        if (strlen(dir) > 1) dir[strlen(dir) - 1] = '\0';
        snprintf(otherwise, sizeof otherwise, "add the section [KTDefault] to %s", batchIni);
        clean_advise_sample(dir, KTBaseFileName(batchIni), otherwise);
        clean_report_answer("opening the batch configuration", status);
        return;
    }
    if (clean_report_damaged_language(status) || clean_report_countries(status, batchIni, name)) {
        clean_report_answer("opening the batch configuration", status);
        return;
    }
    char dataDir[KT_PATH_SIZE] = "";
    KTGetDataDirEx(0, dataDir);
    if (status == KT_ERR_BATCH_COUNTRY_LIST) {
        /* The tokeniser reads its country list from country.ini of the
         * program directory; no key names the file itself. */
        char dir[KT_PATH_SIZE], file[KT_PATH_SIZE + 16];
        clean_prog_dir(dir, sizeof dir);
        snprintf(file, sizeof file, "%s/country.ini", dir);
        fprintf(stderr, "ktclean: the country file %s %s (the library reads its country list from country.ini"
                        " of its program directory: the key ProgDir of %s, else that file's directory)\n",
                file, clean_exists(file) ? "cannot be read or is damaged" : "was not found", batchIni);
        char otherwise[4 * KT_PATH_SIZE];
        snprintf(otherwise, sizeof otherwise, "put its country.ini in %s, or set the key ProgDir of %s to"
                 " the directory that holds it", dir, batchIni);
        clean_advise_sample(dir, "country.ini", otherwise);
        clean_report_answer("opening the batch configuration", status);
    } else if (status == KT_ERR_UF_UNKNOWN_DATA_SET) {
        fprintf(stderr, "ktclean: a country of the configuration has no data set: its data files are not in"
                        " the data directory %s, or the server configuration (ktxserve.ini) does not install"
                        " it\n", dataDir);
        fprintf(stderr, "ktclean: install the data set there, or set the key DataDir of %s to where it is"
                        " (scripts/sample.sh writes the sample set)\n", batchIni);
        clean_report_answer("opening the batch configuration", status);
    } else {
        clean_report_status(what, status);
        if (clean_report_files())
            fprintf(stderr, "ktclean: put the file%s named above in place, or correct the key naming its"
                            " directory in %s (DataDir, the data directory, now %s)\n", "(s)", batchIni, dataDir);
    }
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
    int configGiven = 0;
    const char *section = "";
    const char *inputName = NULL;
    const char *outputName = NULL;
    KtCleanEncoding encoding = KTCLEAN_UTF8;
    int csv = -1;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            fputs(clean_usage, stdout);
            return 0;
        } else if ((strcmp(a, "-c") == 0 || strcmp(a, "-s") == 0) && i + 1 < argc) {
            if (a[1] == 'c') config = argv[++i], configGiven = 1;
            else section = argv[++i];
        } else if ((strcmp(a, "-o") == 0 || strcmp(a, "--output") == 0) && i + 1 < argc) {
            outputName = argv[++i];
        } else if (strcmp(a, "--csv") == 0) {
            csv = 1;
        } else if (strcmp(a, "--text") == 0) {
            csv = 0;
        } else if (strcmp(a, "--latin1") == 0) {
            encoding = KTCLEAN_LATIN1;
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
    if (config[0] == '\0' || (outputName != NULL && outputName[0] == '\0')) {
        fprintf(stderr, "ktclean: empty %s file name\n", config[0] == '\0' ? "configuration" : "output");
        return 2;
    }

    if (clean_check_config(config) != 0) return 1;

    FILE *input = strcmp(inputName, "-") == 0 ? stdin : fopen(inputName, "r");
    if (input == NULL) {
        fprintf(stderr, "ktclean: cannot open %s: %s\n", inputName, strerror(errno));
        return 1;
    }
    struct stat opened;
    if (fstat(fileno(input), &opened) == 0 && S_ISDIR(opened.st_mode)) {
        fprintf(stderr, "ktclean: cannot read %s: it is a directory; name a file of addresses\n", inputName);
        if (input != stdin) fclose(input);
        return 1;
    }
    /* The output is made by truncating its file: the input itself would
     * be lost before a line of it is read. */
    struct stat inputInfo, outputInfo;
    if (outputName != NULL && strcmp(outputName, "-") != 0 && stat(outputName, &outputInfo) == 0 &&
        fstat(fileno(input), &inputInfo) == 0 && inputInfo.st_dev == outputInfo.st_dev &&
        inputInfo.st_ino == outputInfo.st_ino) {
        fprintf(stderr, "ktclean: the output %s is the input file; name another with -o\n", outputName);
        if (input != stdin) fclose(input);
        return 2;
    }
    char tempDir[KT_PATH_SIZE];
    clean_set_temp_dir(tempDir, sizeof tempDir);

    CleanRun run;
    memset(&run, 0, sizeof run);
    run.blocks = stdout;
    KtCleanInput in;
    ktclean_input_open(&in, input, csv >= 0 ? csv : clean_ends_with(inputName, ".csv"), encoding);
    /* A program, an image or an archive given by mistake is refused whole,
     * with one message, rather than read as thousands of broken records. */
    size_t controls = 0, sniffed = 0;
    const int binary = ktclean_input_looks_binary(&in, &controls, &sniffed);
    if (binary != 0) {
        if (binary > 0)
            fprintf(stderr,
                    "ktclean: %s is not a text or CSV file of addresses (%zu control characters in its first %zu"
                    " bytes); nothing cleaned\n",
                    inputName, controls, sniffed);
        else
            fprintf(stderr, "ktclean: cannot read %s: %s\n", inputName, strerror(errno));
        ktclean_input_close(&in);
        if (input != stdin) fclose(input);
        return 1;
    }
    int result = 1;
    int status = KTBeginLibrary("ktclean", "1.00", NULL, KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE, config,
                                NULL);
    if (status != 0) {
        clean_report_begin_failure(status, config, configGiven);
    } else if ((status = KTBatchGX_Startup(0)) != 0) {
        clean_report_startup_failure(status);
    } else {
        /* The configuration file as the library found it. */
        const char *batchIni = gsIniDefault[0] != '\0' ? gsIniDefault : config;
        run.handle = KT_BATCH_NO_HANDLE;
        status = KTBatchGX_Open(batchIni, section, 0, &run.handle);
        if (status < 0) {
            clean_report_open_failure(status, batchIni, section);
        } else {
            result = clean_with_output(&run, &in, outputName, tempDir);
            if ((status = KTBatchGX_Close(run.handle)) < 0) {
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
    clean_result_free(&run.result);
    ktclean_text_free(&run.shown);
    ktclean_text_free(&run.unquoted);
    if (input != stdin) fclose(input);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "ktclean: cannot write the output: %s\n", strerror(errno));
        result = 1;
    }
    return result;
}
