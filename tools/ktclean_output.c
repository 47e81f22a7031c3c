/* ktclean's CSV output (see ktclean_output.h). */
#define _POSIX_C_SOURCE 200809L

#include "ktclean_output.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The spool holds each row as three 32-bit counts (input fields, lines,
 * unused pieces) and then each cell (inputs, match code, status, country,
 * postcode, lines, unused) as a 32-bit length and its bytes, in the
 * machine's byte order: it is read back by the process that wrote it. */

int ktclean_csv_open(KtCleanCsv *csv, FILE *out, const char *tempDir) {
    memset(csv, 0, sizeof *csv);
    csv->out = out;
    char name[4096];
    const int n = snprintf(name, sizeof name, "%s/ktcleanXXXXXX", tempDir);
    if (n < 0 || (size_t)n >= sizeof name) {
        errno = ENAMETOOLONG;
        return 0;
    }
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    unlink(name);
    csv->spool = fdopen(fd, "w+b");
    if (csv->spool == NULL) {
        const int error = errno;
        close(fd);
        errno = error;
        return 0;
    }
    return 1;
}

void ktclean_csv_close(KtCleanCsv *csv) {
    if (csv->spool != NULL) fclose(csv->spool);
    csv->spool = NULL;
}

static int ktclean_csv_put_count(FILE *f, size_t count) {
    if (count > UINT32_MAX) {
        errno = EOVERFLOW;
        return 0;
    }
    const uint32_t n = (uint32_t)count;
    return fwrite(&n, sizeof n, 1, f) == 1;
}

static int ktclean_csv_put_cell(FILE *f, const char *text, size_t length) {
    return ktclean_csv_put_count(f, length) && (length == 0 || fwrite(text, 1, length, f) == length);
}

/* Puts count NUL-ended texts that follow each other in group. */
static int ktclean_csv_put_group(FILE *f, const KtCleanText *group, size_t count) {
    const char *p = group != NULL ? group->text : NULL;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = strlen(p);
        if (!ktclean_csv_put_cell(f, p, n)) return 0;
        p += n + 1;
    }
    return 1;
}

int ktclean_csv_add(KtCleanCsv *csv, const KtCleanRow *row) {
    FILE *f = csv->spool;
    const size_t inputs = row->input->fieldCount;
    if (!ktclean_csv_put_count(f, inputs) || !ktclean_csv_put_count(f, row->lineCount) ||
        !ktclean_csv_put_count(f, row->unusedCount))
        return 0;
    for (size_t i = 0; i < inputs; ++i) {
        size_t n;
        const char *field = ktclean_input_field(row->input, i, &n);
        if (!ktclean_csv_put_cell(f, field, n)) return 0;
    }
    if (!ktclean_csv_put_cell(f, row->matchCode, strlen(row->matchCode)) ||
        !ktclean_csv_put_cell(f, row->status, strlen(row->status)) ||
        !ktclean_csv_put_cell(f, row->country, strlen(row->country)) ||
        !ktclean_csv_put_cell(f, row->postcode, strlen(row->postcode)) ||
        !ktclean_csv_put_group(f, row->lines, row->lineCount) ||
        !ktclean_csv_put_group(f, row->unused, row->unusedCount))
        return 0;
    if (inputs > csv->inputColumns) csv->inputColumns = inputs;
    if (row->lineCount > csv->lineColumns) csv->lineColumns = row->lineCount;
    if (row->unusedCount > csv->unusedColumns) csv->unusedColumns = row->unusedCount;
    ++csv->rows;
    return 1;
}

/* Writes one field, quoted when it must be; the separator before it
 * unless it is the row's first. */
static void ktclean_csv_write_field(FILE *out, const char *text, size_t length, int first) {
    if (!first) fputc(',', out);
    int quote = 0;
    for (size_t i = 0; i < length && !quote; ++i)
        quote = text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    if (quote) fputc('"', out);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '"') fputc('"', out);
        if (text[i] == '\0') fputs("\\0", out);
        else fputc(text[i], out);
    }
    if (quote) fputc('"', out);
}

static void ktclean_csv_write_names(FILE *out, const char *name, size_t count, int first) {
    for (size_t i = 0; i < count; ++i) {
        char label[48];
        const int n = snprintf(label, sizeof label, "%s_%zu", name, i + 1);
        ktclean_csv_write_field(out, label, n > 0 ? (size_t)n : 0, first && i == 0);
    }
}

static int ktclean_csv_get_count(FILE *f, size_t *count) {
    uint32_t n;
    if (fread(&n, sizeof n, 1, f) != 1) return 0;
    *count = n;
    return 1;
}

/* Copies count cells of the spool into the output, then empty fields up to
 * columns. */
static int ktclean_csv_copy_cells(KtCleanCsv *csv, KtCleanText *cell, size_t count, size_t columns, int first) {
    for (size_t i = 0; i < count; ++i) {
        size_t n;
        ktclean_text_clear(cell);
        if (!ktclean_csv_get_count(csv->spool, &n) || !ktclean_text_add(cell, "", 0)) return 0;
        /* Read in pieces: a corrupt length cannot size an allocation. */
        char piece[4096];
        while (n > 0) {
            const size_t step = n < sizeof piece ? n : sizeof piece;
            if (fread(piece, 1, step, csv->spool) != step || !ktclean_text_add(cell, piece, step)) return 0;
            n -= step;
        }
        ktclean_csv_write_field(csv->out, cell->text, cell->length, first && i == 0);
    }
    for (size_t i = count; i < columns; ++i) ktclean_csv_write_field(csv->out, "", 0, first && i == 0);
    return 1;
}

int ktclean_csv_finish(KtCleanCsv *csv) {
    FILE *out = csv->out;
    /* At least one column of each group, so that every run gives the same
     * kinds of columns. */
    const size_t inputColumns = csv->inputColumns > 0 ? csv->inputColumns : 1;
    const size_t lineColumns = csv->lineColumns > 0 ? csv->lineColumns : 1;
    const size_t unusedColumns = csv->unusedColumns > 0 ? csv->unusedColumns : 1;
    ktclean_csv_write_names(out, "input", inputColumns, 1);
    fputs(",match_code,status,country,postcode", out);
    ktclean_csv_write_names(out, "line", lineColumns, 0);
    ktclean_csv_write_names(out, "unused", unusedColumns, 0);
    fputs("\r\n", out);
    KtCleanText cell = {0};
    int ok = fflush(csv->spool) == 0 && fseek(csv->spool, 0, SEEK_SET) == 0;
    for (unsigned long r = 0; ok && r < csv->rows; ++r) {
        size_t inputs, lines, unused;
        ok = ktclean_csv_get_count(csv->spool, &inputs) && ktclean_csv_get_count(csv->spool, &lines) &&
             ktclean_csv_get_count(csv->spool, &unused) && inputs <= inputColumns && lines <= lineColumns &&
             unused <= unusedColumns && ktclean_csv_copy_cells(csv, &cell, inputs, inputColumns, 1) &&
             ktclean_csv_copy_cells(csv, &cell, 4, 4, 0) && ktclean_csv_copy_cells(csv, &cell, lines, lineColumns, 0) &&
             ktclean_csv_copy_cells(csv, &cell, unused, unusedColumns, 0);
        if (ok) fputs("\r\n", out);
    }
    if (!ok && errno == 0) errno = EIO;
    ktclean_text_free(&cell);
    ktclean_csv_close(csv);
    return ok;
}
