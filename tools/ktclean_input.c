/* ktclean's input reader (see ktclean_input.h). */
#define _POSIX_C_SOURCE 200809L

#include "ktclean_input.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ktclean_codepage.h"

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

void ktclean_input_open(KtCleanInput *in, FILE *file, int csv, KtCleanEncoding encoding) {
    memset(in, 0, sizeof *in);
    in->file = file;
    in->csv = csv;
    in->encoding = encoding;
}

void ktclean_input_close(KtCleanInput *in) {
    for (size_t i = 0; i < KTCLEAN_RECORD_LINES; ++i) {
        ktclean_text_free(&in->held[i].text);
        ktclean_text_free(&in->pending[i].text);
    }
    free(in->fieldEnds);
    ktclean_text_free(&in->line);
    ktclean_text_free(&in->fields);
    ktclean_text_free(&in->address);
    ktclean_text_free(&in->scratch);
    ktclean_text_free(&in->ahead);
    in->fieldEnds = NULL;
    in->fieldCount = in->fieldRoom = in->heldCount = in->pendingCount = 0;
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
    return KTCLEAN_FAILED;
}

static int ktclean_input_skip(KtCleanInput *in, KtCleanInputError error) {
    in->error = error;
    in->errorLine = in->firstLine;
    return KTCLEAN_SKIPPED;
}

int ktclean_input_looks_binary(KtCleanInput *in, size_t *controls, size_t *sniffed) {
    *controls = *sniffed = 0;
    if (!ktclean_text_reserve(&in->ahead, KTCLEAN_SNIFF_BYTES)) return -1;
    errno = 0;
    const size_t got = fread(in->ahead.text + in->ahead.length, 1, KTCLEAN_SNIFF_BYTES, in->file);
    in->ahead.length += got;
    in->ahead.text[in->ahead.length] = '\0';
    if (got < KTCLEAN_SNIFF_BYTES && ferror(in->file)) return -1;
    size_t count = 0;
    for (size_t i = 0; i < got; ++i) {
        const unsigned char c = (unsigned char)in->ahead.text[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F) ++count;
    }
    *controls = count;
    *sniffed = got;
    return count >= 16 && count * 8 >= got;
}

/* The next byte of the input: the bytes read ahead first, then the
 * stream's. */
static int ktclean_input_getc(KtCleanInput *in) {
    in->lastFromAhead = in->aheadUsed < in->ahead.length;
    if (in->lastFromAhead) return (unsigned char)in->ahead.text[in->aheadUsed++];
    return getc_unlocked(in->file);
}

/* Gives back the byte ktclean_input_getc just returned. */
static void ktclean_input_ungetc(KtCleanInput *in, int c) {
    if (in->lastFromAhead) --in->aheadUsed;
    else ungetc(c, in->file);
}

/* Results of reading a line. */
#define KTCLEAN_LINE_READ 1
#define KTCLEAN_LINE_END 0
#define KTCLEAN_LINE_ERROR (-1)
#define KTCLEAN_LINE_NO_MEMORY (-2)

/* Reads one physical line of the file into in->line without its line end
 * (LF, CRLF or a lone CR). */
static int ktclean_input_read_file_line(KtCleanInput *in) {
    if (!ktclean_text_add(&in->line, "", 0)) return KTCLEAN_LINE_NO_MEMORY;
    ktclean_text_clear(&in->line);
    char chunk[256];
    size_t n = 0;
    int c;
    int any = 0;
    errno = 0;
    /* The reader alone uses its stream: no lock is taken per byte. */
    while ((c = ktclean_input_getc(in)) != EOF) {
        ++in->bytesRead;
        any = 1;
        if (c == '\n') break;
        if (c == '\r') {
            const int next = ktclean_input_getc(in);
            if (next == '\n') ++in->bytesRead;
            else if (next != EOF) ktclean_input_ungetc(in, next);
            break;
        }
        chunk[n++] = (char)c;
        if (n == sizeof chunk) {
            if (!ktclean_text_add(&in->line, chunk, n)) return KTCLEAN_LINE_NO_MEMORY;
            n = 0;
        }
    }
    if (c == EOF && ferror(in->file)) return KTCLEAN_LINE_ERROR;
    if (!any) return KTCLEAN_LINE_END;
    if (!ktclean_text_add(&in->line, chunk, n)) return KTCLEAN_LINE_NO_MEMORY;
    ++in->lineNumber;
    /* A UTF-8 byte order mark before the first line is no part of it. */
    if (in->lineNumber == 1 && in->line.length >= 3 && memcmp(in->line.text, "\xEF\xBB\xBF", 3) == 0) {
        memmove(in->line.text, in->line.text + 3, in->line.length - 3 + 1);
        in->line.length -= 3;
    }
    return KTCLEAN_LINE_READ;
}

/* The next line into in->line: a line given back by a malformed record
 * first, else one from the file; *number is its line number. */
static int ktclean_input_next_line(KtCleanInput *in, unsigned long *number) {
    int got = KTCLEAN_LINE_READ;
    if (in->pendingCount > 0) {
        KtCleanLine *p = &in->pending[in->pendingFirst];
        const KtCleanText t = in->line;
        in->line = p->text;
        p->text = t;
        *number = p->number;
        in->pendingFirst = (in->pendingFirst + 1) % KTCLEAN_RECORD_LINES;
        --in->pendingCount;
    } else {
        got = ktclean_input_read_file_line(in);
        *number = in->lineNumber;
    }
    if (got == KTCLEAN_LINE_READ && in->nulLine == 0 && memchr(in->line.text, '\0', in->line.length) != NULL)
        in->nulLine = *number;
    return got;
}

/* Keeps a copy of the line just read as the record's next line; 0 when
 * memory runs out. */
static int ktclean_input_hold(KtCleanInput *in, unsigned long number) {
    KtCleanLine *h = &in->held[in->heldCount];
    ktclean_text_clear(&h->text);
    if (!ktclean_text_add(&h->text, in->line.text, in->line.length)) return 0;
    h->number = number;
    ++in->heldCount;
    return 1;
}

/* Gives the lines of a malformed record after its first back, to be read
 * again before the rest of the file. The ring cannot overflow: lines come
 * from the file only when none is pending, so the lines given back number
 * fewer than KTCLEAN_RECORD_LINES. */
static void ktclean_input_give_back(KtCleanInput *in) {
    for (size_t k = in->heldCount; k-- > 1 && in->pendingCount < KTCLEAN_RECORD_LINES;) {
        in->pendingFirst = (in->pendingFirst + KTCLEAN_RECORD_LINES - 1) % KTCLEAN_RECORD_LINES;
        KtCleanLine *p = &in->pending[in->pendingFirst];
        const KtCleanText t = p->text;
        p->text = in->held[k].text;
        in->held[k].text = t;
        p->number = in->held[k].number;
        ++in->pendingCount;
    }
    in->heldCount = 0;
}

static int ktclean_input_is_blank(const char *s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] != ' ' && s[i] != '\t') return 0;
    return 1;
}

/* Stores a field as read, in UTF-8, as the record's next one; 0 when
 * memory runs out. */
static int ktclean_input_store_field(KtCleanInput *in, const char *field, size_t n) {
    if (in->fieldCount == in->fieldRoom) {
        const size_t room = in->fieldRoom < 8 ? 8 : in->fieldRoom * 2;
        if (room > (size_t)-1 / sizeof *in->fieldEnds) return 0;
        size_t *grown = realloc(in->fieldEnds, room * sizeof *grown);
        if (grown == NULL) return 0;
        in->fieldEnds = grown;
        in->fieldRoom = room;
    }
    const int stored = in->encoding == KTCLEAN_UTF8 ? ktclean_text_add(&in->fields, field, n)
                                                     : ktclean_cp1252_to_utf8(field, n, &in->fields);
    if (!stored || !ktclean_text_add_char(&in->fields, '\0')) return 0;
    in->fieldEnds[in->fieldCount++] = in->fields.length - 1;
    return 1;
}

/* Results of adding a field. */
#define KTCLEAN_FIELD_ADDED 1
#define KTCLEAN_FIELD_NO_MEMORY 0
#define KTCLEAN_FIELD_NOT_UTF8 (-1)

/* Adds one field, as read in the input's encoding, to the record: stored
 * for the output, and converted to Windows-1252 for the address. With
 * trim (CSV), leading and trailing blanks are dropped, an empty field adds
 * nothing to the address, and the address gets it after ", ", in quotes
 * (its quotes twice) when it holds a comma or a quote; a line break
 * inside a quoted field becomes a blank. */
static int ktclean_input_add_field(KtCleanInput *in, const char *field, size_t n, int trim) {
    KtCleanText *text = &in->scratch;
    ktclean_text_clear(text);
    if (in->encoding == KTCLEAN_UTF8) {
        size_t bad = 0;
        const int converted = ktclean_utf8_to_cp1252(field, n, text, &in->unmapped, &bad);
        if (converted < 0) {
            in->errorByte = (unsigned char)field[bad];
            return KTCLEAN_FIELD_NOT_UTF8;
        }
        if (converted == 0) return KTCLEAN_FIELD_NO_MEMORY;
    } else if (!ktclean_text_add(text, field, n)) {
        return KTCLEAN_FIELD_NO_MEMORY;
    }
    if (!ktclean_input_store_field(in, field, n)) return KTCLEAN_FIELD_NO_MEMORY;
    KtCleanText *address = &in->address;
    const char *s = text->text;
    size_t m = text->length;
    if (!trim) return ktclean_text_add(address, s, m) ? KTCLEAN_FIELD_ADDED : KTCLEAN_FIELD_NO_MEMORY;
    while (m > 0 && (*s == ' ' || *s == '\t')) ++s, --m;
    while (m > 0 && (s[m - 1] == ' ' || s[m - 1] == '\t')) --m;
    if (m == 0) return KTCLEAN_FIELD_ADDED;
    if (address->length > 0 && !ktclean_text_add(address, ", ", 2)) return KTCLEAN_FIELD_NO_MEMORY;
    const int quote = memchr(s, ',', m) != NULL || memchr(s, '"', m) != NULL;
    if (quote && !ktclean_text_add_char(address, '"')) return KTCLEAN_FIELD_NO_MEMORY;
    for (size_t i = 0; i < m; ++i) {
        const char c = s[i] == '\n' ? ' ' : s[i];
        if (c == '"' && !ktclean_text_add_char(address, '"')) return KTCLEAN_FIELD_NO_MEMORY;
        if (!ktclean_text_add_char(address, c)) return KTCLEAN_FIELD_NO_MEMORY;
    }
    return !quote || ktclean_text_add_char(address, '"') ? KTCLEAN_FIELD_ADDED : KTCLEAN_FIELD_NO_MEMORY;
}

int ktclean_input_unquote(const char *text, size_t n, KtCleanText *out) {
    ktclean_text_clear(out);
    if (!ktclean_text_add(out, "", 0)) return 0;
    for (size_t i = 0; i < n;) {
        if (text[i] != '"') {
            if (!ktclean_text_add(out, text + i, 1)) return 0;
            ++i;
            continue;
        }
        /* A run of quotes: each quote typed is in it twice, and an odd run
         * holds the opening or closing quote of its field besides. */
        size_t run = 0;
        while (i + run < n && text[i + run] == '"') ++run;
        for (size_t k = 0; k < run / 2; ++k)
            if (!ktclean_text_add(out, "\"", 1)) return 0;
        i += run;
    }
    return 1;
}

/* Ends the field being read: added to the record, then cleared. */
static int ktclean_input_end_field(KtCleanInput *in, KtCleanText *field) {
    const int added = ktclean_input_add_field(in, field->text != NULL ? field->text : "", field->length, 1);
    ktclean_text_clear(field);
    if (added == KTCLEAN_FIELD_NOT_UTF8) return ktclean_input_skip(in, KTCLEAN_INPUT_NOT_UTF8);
    if (added == KTCLEAN_FIELD_NO_MEMORY) return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
    return KTCLEAN_RECORD;
}

/* Splits the CSV record that begins with the line in in->line (line
 * number first), reading more lines while a quoted field is open; an
 * answer of ktclean_input_next. A malformed record gives its later lines
 * back. */
static int ktclean_input_split_csv(KtCleanInput *in, unsigned long first) {
    enum { FIELD_START, PLAIN, QUOTED, CLOSED } state = FIELD_START;
    KtCleanText field = {0}; /* the field being read: quotes taken off, a
                              * line break inside quotes kept as LF */
    int result = KTCLEAN_RECORD;
    unsigned long quoteLine = first; /* the line the open quoted field began on */
    in->heldCount = 0;
    if (!ktclean_input_hold(in, first)) goto no_memory;
    for (;;) {
        const char *line = in->line.text;
        const size_t length = in->line.length;
        for (size_t i = 0; i < length && result == KTCLEAN_RECORD; ++i) {
            const char c = line[i];
            switch (state) {
            case FIELD_START:
                if (c == '"') {
                    /* Blanks before the opening quote are no part of the field. */
                    ktclean_text_clear(&field);
                    quoteLine = in->held[in->heldCount - 1].number;
                    state = QUOTED;
                    break;
                }
                /* fall through */
            case PLAIN:
                if (c == ',') {
                    result = ktclean_input_end_field(in, &field);
                    state = FIELD_START;
                } else if (state == PLAIN || (c != ' ' && c != '\t')) {
                    /* Up to the next comma everything is the field's: the
                     * run is added at once. */
                    const char *comma = memchr(line + i, ',', length - i);
                    const size_t end = comma != NULL ? (size_t)(comma - line) : length;
                    if (!ktclean_text_add(&field, line + i, end - i)) goto no_memory;
                    i = end - 1;
                    state = PLAIN;
                } else if (!ktclean_text_add_char(&field, c)) {
                    goto no_memory;
                }
                break;
            case QUOTED:
                if (c != '"') {
                    /* Up to the next quote everything is the field's. */
                    const char *quote = memchr(line + i, '"', length - i);
                    const size_t end = quote != NULL ? (size_t)(quote - line) : length;
                    if (!ktclean_text_add(&field, line + i, end - i)) goto no_memory;
                    i = end - 1;
                } else if (i + 1 < length && line[i + 1] == '"') {
                    if (!ktclean_text_add_char(&field, '"')) goto no_memory;
                    ++i;
                } else {
                    state = CLOSED;
                }
                break;
            case CLOSED:
                /* Nothing but the comma or the line end may follow a
                 * closing quote (RFC 4180), not even a blank. */
                if (c == ',') {
                    result = ktclean_input_end_field(in, &field);
                    state = FIELD_START;
                } else {
                    /* A closing quote on a later line than the opening
                     * one, with text after it, is most likely the opening
                     * quote of a later record: the field was never closed. */
                    const int spanned = in->held[in->heldCount - 1].number != quoteLine;
                    result = ktclean_input_skip(in, spanned ? KTCLEAN_INPUT_OPEN_QUOTE : KTCLEAN_INPUT_AFTER_QUOTE);
                    ktclean_input_give_back(in);
                }
                break;
            }
        }
        if (result != KTCLEAN_RECORD || state != QUOTED) break;
        /* The quoted field goes on on the next line. */
        if (in->heldCount == KTCLEAN_RECORD_LINES) {
            result = ktclean_input_skip(in, KTCLEAN_INPUT_OPEN_QUOTE);
            ktclean_input_give_back(in);
            break;
        }
        unsigned long number = 0;
        const int got = ktclean_input_next_line(in, &number);
        if (got == KTCLEAN_LINE_NO_MEMORY) goto no_memory;
        if (got == KTCLEAN_LINE_ERROR) {
            result = ktclean_input_fail(in, KTCLEAN_INPUT_READ_ERROR, in->lineNumber + 1);
            break;
        }
        if (got == KTCLEAN_LINE_END) {
            result = ktclean_input_skip(in, KTCLEAN_INPUT_OPEN_QUOTE);
            ktclean_input_give_back(in);
            break;
        }
        if (!ktclean_input_hold(in, number) || !ktclean_text_add_char(&field, '\n')) goto no_memory;
    }
    if (result == KTCLEAN_RECORD) result = ktclean_input_end_field(in, &field);
    ktclean_text_free(&field);
    return result;
no_memory:
    ktclean_text_free(&field);
    return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
}

int ktclean_input_next(KtCleanInput *in) {
    in->error = KTCLEAN_INPUT_OK;
    /* The address is a string even before the first record. */
    if (!ktclean_text_add(&in->address, "", 0)) return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
    for (;;) {
        ktclean_text_clear(&in->address);
        ktclean_text_clear(&in->fields);
        in->fieldCount = 0;
        in->nulLine = 0;
        in->unmapped = 0;
        unsigned long number = 0;
        int got;
        do {
            got = ktclean_input_next_line(in, &number);
        } while (got == KTCLEAN_LINE_READ && ktclean_input_is_blank(in->line.text, in->line.length));
        if (got == KTCLEAN_LINE_NO_MEMORY) return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, in->lineNumber);
        if (got == KTCLEAN_LINE_ERROR) return ktclean_input_fail(in, KTCLEAN_INPUT_READ_ERROR, in->lineNumber + 1);
        if (got == KTCLEAN_LINE_END) return KTCLEAN_END;
        in->firstLine = number;
        if (!in->csv) {
            const int added = ktclean_input_add_field(in, in->line.text, in->line.length, 0);
            if (added == KTCLEAN_FIELD_NOT_UTF8) return ktclean_input_skip(in, KTCLEAN_INPUT_NOT_UTF8);
            if (added == KTCLEAN_FIELD_NO_MEMORY) return ktclean_input_fail(in, KTCLEAN_INPUT_NO_MEMORY, number);
            return KTCLEAN_RECORD;
        }
        const int split = ktclean_input_split_csv(in, number);
        /* A record whose fields are all empty holds no address: it is
         * skipped as a blank line is. */
        if (split != KTCLEAN_RECORD || in->address.length > 0) return split;
    }
}
