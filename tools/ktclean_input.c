/* ktclean's input reader (see ktclean_input.h). */
#define _POSIX_C_SOURCE 200809L

#include "ktclean_input.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

/* ---- A growing text ------------------------------------------------------ */

/* Makes room for extra more characters and the terminator; 0 when memory
 * runs out or the size would overflow. */
static int ktclean_text_reserve(KtCleanText *t, size_t extra) {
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

int ktclean_text_add(KtCleanText *t, const char *bytes, size_t count) {
    if (!ktclean_text_reserve(t, count)) return 0;
    if (count > 0) memcpy(t->text + t->length, bytes, count);
    t->length += count;
    t->text[t->length] = '\0';
    return 1;
}

static int ktclean_text_add_char(KtCleanText *t, char c) { return ktclean_text_add(t, &c, 1); }

void ktclean_text_clear(KtCleanText *t) {
    t->length = 0;
    if (t->text != NULL) t->text[0] = '\0';
}

void ktclean_text_free(KtCleanText *t) {
    free(t->text);
    t->text = NULL;
    t->length = t->room = 0;
}

/* ---- The reader ---------------------------------------------------------- */

void ktclean_input_open(KtCleanInput *in, FILE *file, int csv) {
    memset(in, 0, sizeof *in);
    in->file = file;
    in->csv = csv;
}

void ktclean_input_close(KtCleanInput *in) {
    free(in->line);
    free(in->fieldEnds);
    ktclean_text_free(&in->fields);
    ktclean_text_free(&in->address);
    in->line = NULL;
    in->fieldEnds = NULL;
    in->lineRoom = in->fieldCount = in->fieldRoom = 0;
}

const char *ktclean_input_field(const KtCleanInput *in, size_t i, size_t *length) {
    if (i >= in->fieldCount) {
        *length = 0;
        return "";
    }
    const size_t begin = i == 0 ? 0 : in->fieldEnds[i - 1] + 1;
    *length = in->fieldEnds[i] - begin;
    return in->fields.text + begin;
}

static int ktclean_input_fail(KtCleanInput *in, KtCleanInputError error, unsigned long line) {
    in->error = error;
    in->errorLine = line;
    return -1;
}

/* Reads one physical line without its line end; 1 read, 0 end of input,
 * -1 read error or no memory. */
static int ktclean_input_read_line(KtCleanInput *in, const char **line, size_t *length) {
    errno = 0;
    const ssize_t got = getline(&in->line, &in->lineRoom, in->file);
    if (got < 0) return (ferror(in->file) || errno == ENOMEM) ? -1 : 0;
    size_t n = (size_t)got;
    while (n > 0 && (in->line[n - 1] == '\n' || in->line[n - 1] == '\r')) --n;
    in->line[n] = '\0';
    ++in->lineNumber;
    if (in->nulLine == 0 && memchr(in->line, '\0', n) != NULL) in->nulLine = in->lineNumber;
    *line = in->line;
    *length = n;
    /* A UTF-8 byte order mark before the first line is no part of it. */
    if (in->lineNumber == 1 && n >= 3 && memcmp(in->line, "\xEF\xBB\xBF", 3) == 0) {
        *line += 3;
        *length -= 3;
    }
    return 1;
}

static int ktclean_input_is_blank(const char *s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] != ' ' && s[i] != '\t') return 0;
    return 1;
}

/* Stores a field as the record's next one; 0 when memory runs out. */
static int ktclean_input_store_field(KtCleanInput *in, const char *field, size_t n) {
    if (in->fieldCount == in->fieldRoom) {
        const size_t room = in->fieldRoom < 8 ? 8 : in->fieldRoom * 2;
        if (room > (size_t)-1 / sizeof *in->fieldEnds) return 0;
        size_t *grown = realloc(in->fieldEnds, room * sizeof *grown);
        if (grown == NULL) return 0;
        in->fieldEnds = grown;
        in->fieldRoom = room;
    }
    if (!ktclean_text_add(&in->fields, field, n) || !ktclean_text_add_char(&in->fields, '\0')) return 0;
    in->fieldEnds[in->fieldCount++] = in->fields.length - 1;
    return 1;
}

/* Adds one CSV field to the record: leading and trailing blanks dropped,
 * an empty field skipped; the address gets it after ", ", in quotes (its
 * quotes twice) when it holds a comma or a quote. 0 when memory runs out. */
static int ktclean_input_add_field(KtCleanInput *in, const char *field, size_t n) {
    while (n > 0 && (*field == ' ' || *field == '\t')) ++field, --n;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\t')) --n;
    if (n == 0) return 1;
    if (!ktclean_input_store_field(in, field, n)) return 0;
    KtCleanText *address = &in->address;
    if (address->length > 0 && !ktclean_text_add(address, ", ", 2)) return 0;
    const int quote = memchr(field, ',', n) != NULL || memchr(field, '"', n) != NULL;
    if (quote && !ktclean_text_add_char(address, '"')) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (field[i] == '"' && !ktclean_text_add_char(address, '"')) return 0;
        if (!ktclean_text_add_char(address, field[i])) return 0;
    }
    return !quote || ktclean_text_add_char(address, '"');
}

/* Splits the CSV record that begins with line, reading more lines while a
 * quoted field is open; 1 or -1 as ktclean_input_next. */
static int ktclean_input_split_csv(KtCleanInput *in, const char *line, size_t length) {
    KtCleanText field = {0}; /* the field being read, before trimming */
    int quoted = 0;
    int result = -1;
    for (;;) {
        for (size_t i = 0; i < length; ++i) {
            const char c = line[i];
            if (quoted) {
                if (c != '"') {
                    if (!ktclean_text_add_char(&field, c)) goto no_memory;
                } else if (i + 1 < length && line[i + 1] == '"') {
                    if (!ktclean_text_add_char(&field, '"')) goto no_memory;
                    ++i;
                } else {
                    quoted = 0;
                }
            } else if (c == '"') {
                quoted = 1;
            } else if (c == ',') {
                if (!ktclean_input_add_field(in, field.text, field.length)) goto no_memory;
                ktclean_text_clear(&field);
            } else if (!ktclean_text_add_char(&field, c)) {
                goto no_memory;
            }
        }
        if (!quoted) break;
        /* The quoted field goes on on the next line. */
        const int got = ktclean_input_read_line(in, &line, &length);
        if (got < 0) {
            ktclean_input_fail(in, KTCLEAN_INPUT_READ_ERROR, in->lineNumber + 1);
            goto done;
        }
        if (got == 0) {
            ktclean_input_fail(in, KTCLEAN_INPUT_OPEN_QUOTE, in->firstLine);
            goto done;
        }
        if (!ktclean_text_add_char(&field, ' ')) goto no_memory;
    }
    if (!ktclean_input_add_field(in, field.text, field.length)) goto no_memory;
    result = 1;
    goto done;
no_memory:
    ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
done:
    ktclean_text_free(&field);
    return result;
}

int ktclean_input_next(KtCleanInput *in) {
    const char *line = NULL;
    size_t length = 0;
    int got;
    in->error = KTCLEAN_INPUT_OK;
    /* The address is a string even before the first record. */
    if (!ktclean_text_add(&in->address, "", 0)) return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
    for (;;) {
        ktclean_text_clear(&in->address);
        ktclean_text_clear(&in->fields);
        in->fieldCount = 0;
        in->nulLine = 0;
        do {
            got = ktclean_input_read_line(in, &line, &length);
            if (got <= 0) break;
        } while (ktclean_input_is_blank(line, length));
        if (got < 0) return ktclean_input_fail(in, KTCLEAN_INPUT_READ_ERROR, in->lineNumber + 1);
        if (got == 0) return 0;
        in->firstLine = in->lineNumber;
        if (!in->csv) {
            if (!ktclean_input_store_field(in, line, length) || !ktclean_text_add(&in->address, line, length))
                return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
            return 1;
        }
        const int split = ktclean_input_split_csv(in, line, length);
        /* A record whose fields are all empty holds no address: it is
         * skipped as a blank line is. */
        if (split < 0 || in->fieldCount > 0) return split;
    }
}
