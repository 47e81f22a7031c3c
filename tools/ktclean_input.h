/* ktclean's input reader: splits a text or CSV stream into records, one
 * address each, with no library calls.
 *
 * Lines end at LF, CRLF or a lone CR. Text input: each line that is not
 * blank is one record with one field, the line as it stands. CSV input
 * (RFC 4180): each record's fields are split at commas; a field that begins
 * with a double quote (after blanks) keeps its commas, a quote inside is
 * written twice, and the field may go on over line breaks (each becomes a
 * blank); a quote inside a field that does not begin with one is a
 * character of the field. Either way a UTF-8 byte order mark before the
 * first line is dropped, and blank lines are skipped, as are CSV records
 * whose fields are all empty or blank (",,,", "\"\"", "  ,  "): they hold no
 * address. A NUL byte does not end a line; the record holding it is
 * returned with nulLine set, for the caller to refuse.
 *
 * A malformed CSV record (a quoted field not closed within
 * KTCLEAN_RECORD_LINES lines or before the end of the input, or anything
 * but a comma or the line end after a closing quote, a blank too; when
 * that quote is on a later line than the one that opened the field, the
 * opening quote is the fault, most likely a stray one that made the next
 * records' quotes its own, and the record counts as
 * not closed) and, in UTF-8 input, a record that is not UTF-8, are
 * skipped: the reader reports them and goes on with the line after the
 * record's first line, so that one stray quote costs one line.
 *
 * The input is UTF-8, or with KTCLEAN_LATIN1 Latin-1 (read as the library's
 * Windows-1252, of which Latin-1's characters are part). Each record is
 * given twice: its fields as read, in UTF-8, for the output; and its
 * address in Windows-1252 for the library.
 *
 * The reader takes any FILE*; a caller holding the bytes in memory opens
 * them with fmemopen. */
#ifndef KTCLEAN_INPUT_H
#define KTCLEAN_INPUT_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lines a CSV record may span before an open quote counts as malformed. */
#define KTCLEAN_RECORD_LINES 10

/* A growing, always terminated text (text is NULL until the first add). */
typedef struct {
    char *text;
    size_t length;
    size_t room;
} KtCleanText;

/* Adds count bytes and keeps the text terminated; 0 when memory runs out
 * or the size would overflow, and the text is then unchanged. */
int ktclean_text_add(KtCleanText *t, const char *bytes, size_t count);
/* Adds one byte as ktclean_text_add does; a byte that fits the room is
 * stored in place, without the call (the reader and the converters add
 * separators, quotes and converted characters one at a time). */
static inline int ktclean_text_add_char(KtCleanText *t, char c) {
    if (t->text != NULL && t->room - t->length >= 2) {
        t->text[t->length++] = c;
        t->text[t->length] = '\0';
        return 1;
    }
    return ktclean_text_add(t, &c, 1);
}
void ktclean_text_clear(KtCleanText *t);
void ktclean_text_free(KtCleanText *t);

typedef enum { KTCLEAN_UTF8 = 0, KTCLEAN_LATIN1 } KtCleanEncoding;

/* Why ktclean_input_next failed or skipped a record. */
typedef enum {
    KTCLEAN_INPUT_OK = 0,
    KTCLEAN_INPUT_READ_ERROR,   /* failed: the stream failed; errno says why */
    KTCLEAN_INPUT_NO_MEMORY,    /* failed */
    KTCLEAN_INPUT_OPEN_QUOTE,   /* skipped: a quoted field not closed */
    KTCLEAN_INPUT_AFTER_QUOTE,  /* skipped: text after a closing quote */
    KTCLEAN_INPUT_NOT_UTF8      /* skipped: a byte that is not UTF-8 (errorByte) */
} KtCleanInputError;

/* ktclean_input_next's answers. */
#define KTCLEAN_RECORD 1
#define KTCLEAN_END 0
#define KTCLEAN_FAILED (-1)
#define KTCLEAN_SKIPPED 2

/* A line read ahead of the record that is being split. */
typedef struct {
    KtCleanText text;
    unsigned long number;
} KtCleanLine;

typedef struct {
    FILE *file;                 /* not owned */
    int csv;                    /* 1: CSV records, 0: one record per line */
    KtCleanEncoding encoding;
    KtCleanText line;           /* the last line read, without its line end */
    unsigned long lineNumber;   /* lines read from the file so far */
    unsigned long long bytesRead; /* bytes read from the file so far */
    /* The lines of the record being split (a CSV record that goes on over
     * line ends), and lines given back by a malformed one to be read
     * again, pendingCount of them from pendingFirst on. */
    KtCleanLine held[KTCLEAN_RECORD_LINES];
    size_t heldCount;
    KtCleanLine pending[KTCLEAN_RECORD_LINES];
    size_t pendingFirst, pendingCount;
    /* The last record's fields as read (not trimmed, empty ones kept), in
     * UTF-8, each ended by a NUL, one after the other in fields;
     * fieldEnds[i] is the offset of field i's NUL. */
    KtCleanText fields;
    size_t *fieldEnds;
    size_t fieldCount;
    size_t fieldRoom;
    KtCleanText address;        /* the record as one address (see ktclean_input_next) */
    KtCleanText scratch;        /* a field in Windows-1252 while it is added */
    size_t unmapped;            /* characters of the record that Windows-1252
                                 * lacks, given to the library as '?' */
    unsigned long firstLine;    /* the record's first line number */
    unsigned long nulLine;      /* 0, or the first line of the record holding a
                                 * NUL byte: its text then stops short in C
                                 * strings and must not be cleaned */
    KtCleanInputError error;
    unsigned long errorLine;    /* the line number the failure belongs to */
    unsigned errorByte;         /* KTCLEAN_INPUT_NOT_UTF8: the wrong byte */
    KtCleanText ahead;          /* bytes ktclean_input_looks_binary read ahead,
                                 * given to the lines before the stream's */
    size_t aheadUsed;
    int lastFromAhead;          /* the last byte read came from ahead */
} KtCleanInput;

/* Starts reading file (text or CSV, in the encoding given); the reader owns
 * no stream. */
void ktclean_input_open(KtCleanInput *in, FILE *file, int csv, KtCleanEncoding encoding);
/* Bytes of the input's start that ktclean_input_looks_binary judges. */
#define KTCLEAN_SNIFF_BYTES 8192

/* Reads up to KTCLEAN_SNIFF_BYTES of the input ahead (they are read again
 * as the records' lines) and says whether the input is plainly not text:
 * at least 16 of those bytes, and one in eight, are control characters
 * other than tab, line and page ends (a text file of addresses with a
 * stray NUL or escape byte is not). *controls gets their count and
 * *sniffed the bytes looked at. 0 text, 1 binary, -1 the stream failed
 * (errno says why) or memory ran out. Call it before the first record. */
int ktclean_input_looks_binary(KtCleanInput *in, size_t *controls, size_t *sniffed);
/* Frees the reader's buffers; the stream stays open. */
void ktclean_input_close(KtCleanInput *in);

/* Reads the next record that holds some address text (records without
 * any are skipped). KTCLEAN_RECORD read; KTCLEAN_END end of input;
 * KTCLEAN_SKIPPED a malformed record was skipped and the next call goes
 * on after it; KTCLEAN_FAILED the input cannot be read further. On
 * KTCLEAN_SKIPPED and KTCLEAN_FAILED in->error and in->errorLine say why
 * and where (for a read error errno is kept).
 * On KTCLEAN_RECORD, in->address holds the address in Windows-1252: a text
 * line as read; the fields of a CSV record, trimmed of blanks, the empty
 * ones left out, joined by ", ", each field holding a comma or a quote in
 * quotes with its quotes written twice, so that the address search keeps
 * it as one line. */
int ktclean_input_next(KtCleanInput *in);

/* A text the library took from a CSV record's address (n bytes: a piece
 * of input it did not use, in Windows-1252) into out as the fields held
 * it: the quotes added around a field and the second of each quote
 * written twice are taken off. Every quote of a CSV record's address is
 * one of those, as a field holding a quote is always quoted, so a run of
 * k quotes holds k / 2 typed ones. 0 when memory runs out. The library
 * keeps a quoted field's comma-separated parts together as one input
 * line: the quotes are needed in the address, and taken off only here. */
int ktclean_input_unquote(const char *text, size_t n, KtCleanText *out);

/* Field i (0 <= i < fieldCount) of the last record, in UTF-8, and its
 * length. */
const char *ktclean_input_field(const KtCleanInput *in, size_t i, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
