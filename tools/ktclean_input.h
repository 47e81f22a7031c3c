/* ktclean's input reader: splits a text or CSV stream into records, one
 * address each, with no library calls.
 *
 * Text input: each line that is not blank is one record with one field,
 * the line as it stands. CSV input (RFC 4180): each record's fields are
 * split at commas; a field in double quotes keeps its commas, a quote
 * inside is written twice, and the field may go on over line breaks (each
 * becomes a blank). Either way a UTF-8 byte order mark before the first
 * line and the line ends (LF or CRLF) are dropped, and blank lines are
 * skipped, as are CSV records whose fields are all empty or blank (",,,",
 * "\"\"", "  ,  "): they hold no address. A NUL byte does not end a line; the
 * record holding it is returned with nulLine set, for the caller to refuse.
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

/* A growing, always terminated text (text is NULL until the first add). */
typedef struct {
    char *text;
    size_t length;
    size_t room;
} KtCleanText;

/* Adds count bytes and keeps the text terminated; 0 when memory runs out
 * or the size would overflow, and the text is then unchanged. */
int ktclean_text_add(KtCleanText *t, const char *bytes, size_t count);
void ktclean_text_clear(KtCleanText *t);
void ktclean_text_free(KtCleanText *t);

/* Why ktclean_input_next failed. */
typedef enum {
    KTCLEAN_INPUT_OK = 0,
    KTCLEAN_INPUT_READ_ERROR,   /* the stream failed; errno says why */
    KTCLEAN_INPUT_NO_MEMORY,
    KTCLEAN_INPUT_OPEN_QUOTE    /* a quoted field was not closed before the end */
} KtCleanInputError;

typedef struct {
    FILE *file;                 /* not owned */
    int csv;                    /* 1: CSV records, 0: one record per line */
    char *line;                 /* getline's buffer */
    size_t lineRoom;
    unsigned long lineNumber;   /* lines read so far */
    /* The last record: its fields, trimmed of leading and trailing blanks
     * and with empty ones left out, each ended by a NUL, one after the
     * other in fields; fieldEnds[i] is the offset of field i's NUL. */
    KtCleanText fields;
    size_t *fieldEnds;
    size_t fieldCount;
    size_t fieldRoom;
    KtCleanText address;        /* the record as one address (see ktclean_input_next) */
    unsigned long firstLine;    /* the record's first line number */
    unsigned long nulLine;      /* 0, or the first line of the record holding a
                                 * NUL byte: its text then stops short in C
                                 * strings and must not be cleaned */
    KtCleanInputError error;
    unsigned long errorLine;    /* the line number the failure belongs to */
} KtCleanInput;

/* Starts reading file (text or CSV); the reader owns no stream. */
void ktclean_input_open(KtCleanInput *in, FILE *file, int csv);
/* Frees the reader's buffers; the stream stays open. */
void ktclean_input_close(KtCleanInput *in);

/* Reads the next record that holds some address text (records without
 * any are skipped). 1 read, 0 end of input, -1 failure (in->error
 * and in->errorLine say which and where; for a read error errno is kept).
 * On 1, in->address holds the address: a text line as read; the fields of
 * a CSV record joined by ", ", each field holding a comma or a quote in
 * quotes with its quotes written twice, so that the address search keeps
 * it as one line. */
int ktclean_input_next(KtCleanInput *in);

/* Field i (0 <= i < fieldCount) of the last record and its length. */
const char *ktclean_input_field(const KtCleanInput *in, size_t i, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
