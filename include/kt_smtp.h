/* A small synchronous SMTP client for host programs: a session with a mail
 * server (opened and greeted by SMTPClient_Start, ended by SMTPClient_Stop)
 * through which mails go one at a time, their body a text or a file. It
 * runs on the socket layer with a blocking socket and writes each command
 * and reply to the application log component SMTP (level 2).
 *
 * Results: 0; a transport failure (the socket status codes, among them
 * KT_ERR_SOCKET_TIMEOUT when the server does not answer within the
 * session's time-out); KT_ERR_SMTP_NOT_ACCEPTED when the greeting or
 * EHLO/HELO is not accepted; -1001 when memory fails. A mail that the
 * server refuses on the way is left unsent with the result 0. A header
 * text or address that holds a carriage return or line feed is refused
 * with KT_ERR_SOCKET_INVALID before anything is sent. */
#ifndef KT_SMTP_H
#define KT_SMTP_H

#include "kt_base.h"
#include "kt_date.h"
#include "kt_socket.h"
#include "kt_status_kernel.h"

KT_BEGIN_DECLS

/* The greeting or EHLO/HELO was not accepted (the kernel's code -1000). */
#define KT_ERR_SMTP_NOT_ACCEPTED KT_ERR_SYSINFO_LIST

#define KT_SMTP_DEFAULT_PORT    25u
#define KT_SMTP_DEFAULT_TIMEOUT 300u /* seconds */

/* Session flags. */
#define KT_SMTP_FLAG_HELO 0x1u /* the server refused EHLO and was greeted with HELO */

/* A session, made by SMTPClient_Start and freed by SMTPClient_Stop. */
typedef struct SMTPSession {
    int32_t     iSocket;    /* KT_SOCKET_NONE when closed */
    uint64_t    qwFlags;    /* KT_SMTP_FLAG_... */
    uint32_t    dwTimeout;  /* seconds to wait for the server */
    KTIPAddress tAddress;   /* the server's address */
    uint32_t    dwPort;     /* the server's port */
} SMTPSession;

/* A mail, the caller's. The recipient lists are texts of entries separated
 * by commas; an entry is a bare address or a display text with the address
 * in angle brackets, double quotes protecting commas and brackets and a
 * backslash making the next character ordinary. Only an entry whose
 * address holds an '@' counts. Each text may be NULL. A date whose day is 0
 * is filled with today's date and the current time. */
typedef struct SMTPMail {
    const char  *psFrom;
    const char  *psTo;
    const char  *psCc;
    const char  *psBcc;      /* recipients not named in the headers */
    const char  *psSubject;
    CalendarDate tDate;
    ClockTime    tTime;
} SMTPMail;

/* Opens a session with the server "host:port" (port 25 when not given;
 * an empty or NULL text means 127.0.0.1 port 25), reads its greeting and
 * greets it with EHLO, or with HELO when EHLO is answered "500". The session
 * is stored in *pptSession even when the result is a failure; it must then
 * still be stopped. */
KT_API StatusCode SMTPClient_Start(SMTPSession **pptSession, const char *psServer);
/* Sends one mail whose body is a text (lines ended by LF or CR LF). Lines
 * go out whole, each ended by CR LF, a line beginning with '.' getting
 * another '.' in front. Nothing is sent for an empty To list. */
KT_API StatusCode SMTPClient_MailText(SMTPSession *ptSession, SMTPMail *ptMail, const char *psBody);
/* Sends one mail whose body is the text of a file. */
KT_API StatusCode SMTPClient_MailFile(SMTPSession *ptSession, SMTPMail *ptMail, const char *psFileName);
/* Says QUIT (when the socket is open), closes the socket, frees the session
 * and sets the pointer to NULL; nothing for a NULL session. */
KT_API void SMTPClient_Stop(SMTPSession **pptSession);

KT_END_DECLS

#endif
