/* ktclean's CSV output (RFC 4180): one row per address, the input's
 * fields, then match code, status (empty when the address was cleaned,
 * else why it failed), country, postcode, the formatted lines and the
 * unused input, after a header row naming the columns. No library calls.
 *
 * The numbers of input fields, formatted lines and unused pieces differ
 * from address to address; a table wants the same columns in every row.
 * Rows therefore go first to a spool file in the temporary directory
 * (deleted as it is made) and are written out at the end, every row
 * padded with empty fields to the widest row's column count. Fields that
 * hold a comma, a double quote, CR or LF are quoted, their quotes written
 * twice; rows end with CRLF. Texts are written as given (UTF-8); a NUL
 * byte is written as the two characters \0. */
#ifndef KTCLEAN_OUTPUT_H
#define KTCLEAN_OUTPUT_H

#include <stddef.h>
#include <stdio.h>

#include "ktclean_input.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cells of one row: each group's texts one after the other, each ended
 * by a NUL (texts with NUL bytes inside go in the input group only, with
 * their lengths in inputEnds as ktclean_input_field gives them). */
typedef struct {
    const KtCleanInput *input;  /* its fields are the input cells */
    const char *matchCode;
    const char *status;         /* "" when cleaned, else why it failed */
    const char *country, *postcode;
    const KtCleanText *lines;   /* lineCount texts, each ended by a NUL */
    size_t lineCount;
    const KtCleanText *unused;  /* unusedCount texts, each ended by a NUL */
    size_t unusedCount;
} KtCleanRow;

typedef struct {
    FILE *spool;
    FILE *out;                  /* not owned */
    KtCleanText row;            /* a row's spool record while it is made or read */
    KtCleanText line;           /* an output row while it is written */
    size_t inputColumns, lineColumns, unusedColumns;
    unsigned long rows;
} KtCleanCsv;

/* Makes the spool in directory tempDir; 1, or 0 with errno set. */
int ktclean_csv_open(KtCleanCsv *csv, FILE *out, const char *tempDir);
/* Adds a row to the spool; 1, or 0 with errno set. */
int ktclean_csv_add(KtCleanCsv *csv, const KtCleanRow *row);
/* Writes the header and every row to the output; 1, or 0 with errno set.
 * The spool is closed either way. */
int ktclean_csv_finish(KtCleanCsv *csv);
/* Closes the spool without writing (after a failure). */
void ktclean_csv_close(KtCleanCsv *csv);

#ifdef __cplusplus
}
#endif

#endif
