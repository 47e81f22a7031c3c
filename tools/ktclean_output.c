/* ktclean's CSV output (see ktclean_output.h). */
#define _POSIX_C_SOURCE 200809L

#include "ktclean_output.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The spool holds each row as one record: a 32-bit count of the bytes
 * that follow, then three 32-bit counts (input fields, lines, unused
 * pieces) and each cell (inputs, match code, status, country, postcode,
 * lines, unused) as a 32-bit length and its bytes, in the machine's byte
 * order: it is read back by the process that wrote it. A row is made in
 * memory and written with one call; its size, then the rest, are read
 * back with one call each. */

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
    ktclean_text_free(&csv->row);
    ktclean_text_free(&csv->line);
}

static int ktclean_csv_put_count(KtCleanText *record, size_t count) {
    if (count > UINT32_MAX) {
        errno = EOVERFLOW;
        return 0;
    }
    const uint32_t n = (uint32_t)count;
    if (!ktclean_text_add(record, (const char *)&n, sizeof n)) {
        errno = ENOMEM;
        return 0;
    }
    return 1;
}

static int ktclean_csv_put_cell(KtCleanText *record, const char *text, size_t length) {
    if (!ktclean_csv_put_count(record, length)) return 0;
    if (!ktclean_text_add(record, text, length)) {
        errno = ENOMEM;
        return 0;
    }
    return 1;
}

/* Puts count NUL-ended texts that follow each other in group. */
static int ktclean_csv_put_group(KtCleanText *record, const KtCleanText *group, size_t count) {
    const char *p = group != NULL ? group->text : NULL;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = strlen(p);
        if (!ktclean_csv_put_cell(record, p, n)) return 0;
        p += n + 1;
    }
    return 1;
}

int ktclean_csv_add(KtCleanCsv *csv, const KtCleanRow *row) {
    KtCleanText *record = &csv->row;
    ktclean_text_clear(record);
    const size_t inputs = row->input->fieldCount;
    /* The record's size goes first; it is filled in once the row is made. */
    if (!ktclean_csv_put_count(record, 0) || !ktclean_csv_put_count(record, inputs) ||
        !ktclean_csv_put_count(record, row->lineCount) || !ktclean_csv_put_count(record, row->unusedCount))
        return 0;
    for (size_t i = 0; i < inputs; ++i) {
        size_t n;
        const char *field = ktclean_input_field(row->input, i, &n);
        if (!ktclean_csv_put_cell(record, field, n)) return 0;
    }
    if (!ktclean_csv_put_cell(record, row->matchCode, strlen(row->matchCode)) ||
        !ktclean_csv_put_cell(record, row->status, strlen(row->status)) ||
        !ktclean_csv_put_cell(record, row->country, strlen(row->country)) ||
        !ktclean_csv_put_cell(record, row->postcode, strlen(row->postcode)) ||
        !ktclean_csv_put_group(record, row->lines, row->lineCount) ||
        !ktclean_csv_put_group(record, row->unused, row->unusedCount))
        return 0;
    const size_t size = record->length - sizeof(uint32_t);
    if (size > UINT32_MAX) {
        errno = EOVERFLOW;
        return 0;
    }
    const uint32_t n = (uint32_t)size;
    memcpy(record->text, &n, sizeof n);
    if (fwrite(record->text, 1, record->length, csv->spool) != record->length) return 0;
    if (inputs > csv->inputColumns) csv->inputColumns = inputs;
    if (row->lineCount > csv->lineColumns) csv->lineColumns = row->lineCount;
    if (row->unusedCount > csv->unusedColumns) csv->unusedColumns = row->unusedCount;
    ++csv->rows;
    return 1;
}

/* Adds one field to the output row, quoted when it must be; the separator
 * before it unless it is the row's first. The runs between the characters
 * that need care (a quote, a NUL) are added whole. 0 when memory runs
 * out. */
static int ktclean_csv_put_field(KtCleanText *line, const char *text, size_t length, int first) {
    if (!first && !ktclean_text_add_char(line, ',')) return 0;
    int quote = 0;
    for (size_t i = 0; i < length && !quote; ++i)
        quote = text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    if (quote && !ktclean_text_add_char(line, '"')) return 0;
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '"' && text[i] != '\0') continue;
        const char *written = text[i] == '"' ? "\"\"" : "\\0";
        if (!ktclean_text_add(line, text + run, i - run) || !ktclean_text_add(line, written, 2)) return 0;
        run = i + 1;
    }
    if (!ktclean_text_add(line, text + run, length - run)) return 0;
    return !quote || ktclean_text_add_char(line, '"');
}

static int ktclean_csv_put_names(KtCleanText *line, const char *name, size_t count, int first) {
    for (size_t i = 0; i < count; ++i) {
        char label[48];
        const int n = snprintf(label, sizeof label, "%s_%zu", name, i + 1);
        if (!ktclean_csv_put_field(line, label, n > 0 ? (size_t)n : 0, first && i == 0)) return 0;
    }
    return 1;
}

/* Writes the output row made in csv->line and empties it; 0 when memory
 * ran out while it was made (errno ENOMEM). */
static int ktclean_csv_write_line(KtCleanCsv *csv, int made) {
    if (!made || !ktclean_text_add(&csv->line, "\r\n", 2)) {
        errno = ENOMEM;
        return 0;
    }
    fwrite(csv->line.text, 1, csv->line.length, csv->out);
    ktclean_text_clear(&csv->line);
    return 1;
}

/* A spool record being read: the bytes not yet taken. */
typedef struct {
    const char *next;
    size_t left;
} KtCleanRecordReader;

static int ktclean_csv_get_count(KtCleanRecordReader *r, size_t *count) {
    uint32_t n;
    if (r->left < sizeof n) return 0;
    memcpy(&n, r->next, sizeof n);
    r->next += sizeof n;
    r->left -= sizeof n;
    *count = n;
    return 1;
}

/* Reads the next row's record of the spool into csv->row; 0 at the end,
 * on a read failure, or when its size is past what the spool can hold. */
static int ktclean_csv_read_record(KtCleanCsv *csv, KtCleanRecordReader *r) {
    uint32_t size;
    if (fread(&size, sizeof size, 1, csv->spool) != 1) return 0;
    KtCleanText *record = &csv->row;
    ktclean_text_clear(record);
    /* Read in pieces: a corrupt size cannot size an allocation. */
    char piece[4096];
    for (size_t n = size; n > 0;) {
        const size_t step = n < sizeof piece ? n : sizeof piece;
        if (fread(piece, 1, step, csv->spool) != step || !ktclean_text_add(record, piece, step)) return 0;
        n -= step;
    }
    r->next = record->text;
    r->left = size;
    return 1;
}

/* Copies count cells of the record into the output row, then empty fields
 * up to columns; 0 when the record is short or memory runs out. */
static int ktclean_csv_copy_cells(KtCleanCsv *csv, KtCleanRecordReader *r, size_t count, size_t columns,
                                  int first) {
    for (size_t i = 0; i < count; ++i) {
        size_t n;
        if (!ktclean_csv_get_count(r, &n) || n > r->left) return 0;
        if (!ktclean_csv_put_field(&csv->line, r->next, n, first && i == 0)) return 0;
        r->next += n;
        r->left -= n;
    }
    for (size_t i = count; i < columns; ++i)
        if (!ktclean_csv_put_field(&csv->line, "", 0, first && i == 0)) return 0;
    return 1;
}

int ktclean_csv_finish(KtCleanCsv *csv) {
    /* At least one column of each group, so that every run gives the same
     * kinds of columns. */
    const size_t inputColumns = csv->inputColumns > 0 ? csv->inputColumns : 1;
    const size_t lineColumns = csv->lineColumns > 0 ? csv->lineColumns : 1;
    const size_t unusedColumns = csv->unusedColumns > 0 ? csv->unusedColumns : 1;
    static const char fixed[] = ",match_code,status,country,postcode";
    int ok = ktclean_csv_write_line(csv, ktclean_csv_put_names(&csv->line, "input", inputColumns, 1) &&
                                             ktclean_text_add(&csv->line, fixed, sizeof fixed - 1) &&
                                             ktclean_csv_put_names(&csv->line, "line", lineColumns, 0) &&
                                             ktclean_csv_put_names(&csv->line, "unused", unusedColumns, 0));
    ok = ok && fflush(csv->spool) == 0 && fseek(csv->spool, 0, SEEK_SET) == 0;
    for (unsigned long row = 0; ok && row < csv->rows; ++row) {
        KtCleanRecordReader r;
        size_t inputs, lines, unused;
        ok = ktclean_csv_read_record(csv, &r) && ktclean_csv_get_count(&r, &inputs) &&
             ktclean_csv_get_count(&r, &lines) && ktclean_csv_get_count(&r, &unused) && inputs <= inputColumns &&
             lines <= lineColumns && unused <= unusedColumns &&
             ktclean_csv_copy_cells(csv, &r, inputs, inputColumns, 1) && ktclean_csv_copy_cells(csv, &r, 4, 4, 0) &&
             ktclean_csv_copy_cells(csv, &r, lines, lineColumns, 0) &&
             ktclean_csv_copy_cells(csv, &r, unused, unusedColumns, 0) && ktclean_csv_write_line(csv, 1);
    }
    if (!ok && errno == 0) errno = EIO;
    ktclean_csv_close(csv);
    return ok;
}
