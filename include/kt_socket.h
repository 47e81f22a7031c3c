/* The socket layer (component KTTCPLF): a thin, logged layer over BSD
 * sockets and IPv4 name resolution. Opening, binding, listening, connecting
 * and accepting sockets, sending and receiving, waiting, sets of sockets
 * polled together, address parsing and name lookup, and a hex dump of
 * traffic. Every failure is a status code of kt_status_socket.h reported
 * through _ErrorSignal, except KT_ERR_SOCKET_WOULD_BLOCK, which non-blocking
 * callers meet in normal work and which is returned quietly. Every call can
 * be traced into the application log (components KTTCPSocket, KTTCPSend,
 * KTTCPReceive and KTTCPHostNames).
 *
 * Waiting is built on poll(), so descriptors of any number can be waited
 * for. KTTCPStartup and KTTCPShutdown run under ghThreadLock; every other
 * call only reads the settings and may run in any thread. */
#ifndef KT_SOCKET_H
#define KT_SOCKET_H

#include <sys/select.h>

#include "kt_base.h"
#include "kt_status_socket.h"

KT_BEGIN_DECLS

/* ---- Addresses ------------------------------------------------------------ */

/* An IPv4 address: four bytes in network order (a.b.c.d). */
typedef struct KTIPAddress {
    uint8_t abyOctet[4];
} KTIPAddress;

/* 127.0.0.1 and 0.0.0.0. */
KT_API extern const KTIPAddress gtLocalHostAddress;
KT_API extern const KTIPAddress gtAnyHostAddress;

/* A socket: a descriptor, KT_SOCKET_NONE when closed. */
#define KT_SOCKET_NONE (-1)

/* Buffer sizes of the name outputs. A host name buffer holds
 * KT_TCP_HOST_NAME_SIZE characters and a numeric text ("a.b.c.d")
 * KT_TCP_NUMERIC_SIZE; one buffer given for both holds
 * KT_TCP_NAME_AND_NUMERIC_SIZE. */
#define KT_TCP_HOST_NAME_SIZE        64u
#define KT_TCP_NUMERIC_SIZE          16u
#define KT_TCP_NAME_AND_NUMERIC_SIZE (KT_TCP_HOST_NAME_SIZE + KT_TCP_NUMERIC_SIZE)

/* ---- Flags ------------------------------------------------------------------ */

/* KTTCPStartup: TCP_NODELAY is on by default (unless SocketTcpNoDelay says
 * otherwise); only the first start's flags count. */
#define KT_TCP_STARTUP_NODELAY   0x1u

/* KTTCPOpenSocket and KTTCPAccept: socket options. */
#define KT_TCP_OPEN_REUSEADDR    0x2u    /* SO_REUSEADDR (a failure is reported and ignored) */
#define KT_TCP_OPEN_BROADCAST    0x4u    /* SO_BROADCAST */
#define KT_TCP_OPEN_NONBLOCK     0x10u   /* non-blocking (a failure is reported and ignored) */
#define KT_TCP_OPEN_NODELAY      0x1000u /* TCP_NODELAY on (when SocketTcpNoDelay is absent) */
#define KT_TCP_OPEN_DELAY        0x2000u /* TCP_NODELAY off (when SocketTcpNoDelay is absent) */
/* KTTCPOpenSocket only: what the new socket does, in the order bind,
 * listen, connect. */
#define KT_TCP_OPEN_CONNECT      0x40u
#define KT_TCP_OPEN_BIND         0x80u
#define KT_TCP_OPEN_LISTEN       0x100u
#define KT_TCP_OPEN_DATAGRAM     0x200u  /* a datagram socket (else a stream socket) */

/* KTTCPCloseSocket. */
#define KT_TCP_CLOSE_SESSION     0x1u    /* linger for SessionCloseDelay seconds (0: abortive close) */
#define KT_TCP_CLOSE_NO_LINGER   0x400u  /* SO_LINGER off (wins over KT_TCP_CLOSE_SESSION) */

/* The listen backlog. */
#define KT_TCP_BACKLOG           128

/* ---- Start and stop ------------------------------------------------------- */

/* Counts one start. The start that finds the count 0 registers the
 * component, links its status texts and its action counter, reads
 * NetLogging, NetLogLimit, SessionCloseDelay and SocketTcpNoDelay from the
 * application section of the main configuration file (defaults when the
 * library runs without one), starts the application log and applies
 * NetLogging. The count is taken also when something failed; the result is
 * the first failing status. */
KT_API StatusCode KTTCPStartup(uint32_t dwFlags);
/* Counts one start out; 0. */
KT_API StatusCode KTTCPShutdown(void);

/* ---- Sockets ---------------------------------------------------------------- */

/* Opens a socket (KT_TCP_OPEN_... flags), applies the options of the flags
 * and then binds, listens and connects as the flags ask, to the address
 * and port given (the address may be NULL when neither bind nor connect is
 * asked for). *piSocket receives the socket, or KT_SOCKET_NONE when a step
 * failed (the socket is then closed). A non-blocking connect still in
 * progress gives KT_ERR_SOCKET_WOULD_BLOCK with the socket kept. */
KT_API StatusCode KTTCPOpenSocket(uint32_t dwFlags, const KTIPAddress *ptAddress, uint32_t dwPort, int32_t *piSocket);
/* Closes *piSocket when it is open (KT_TCP_CLOSE_... flags: linger first,
 * then shut both directions down and close); sets it to KT_SOCKET_NONE and
 * gives that value. */
KT_API int32_t KTTCPCloseSocket(uint32_t dwFlags, int32_t *piSocket);
KT_API StatusCode KTTCPBind(int32_t iSocket, const KTIPAddress *ptAddress, uint32_t dwPort);
/* Listens with a backlog of KT_TCP_BACKLOG. */
KT_API StatusCode KTTCPListen(int32_t iSocket);
/* KT_ERR_SOCKET_WOULD_BLOCK when a non-blocking connect is in progress. */
KT_API StatusCode KTTCPConnect(int32_t iSocket, const KTIPAddress *ptAddress, uint32_t dwPort);
/* Accepts a connection and applies the option flags to it. The outputs
 * (each may be NULL) get the new socket (KT_SOCKET_NONE on failure), the
 * peer's address, host name and numeric text (as KTTCPGetAddress gives
 * them) and port. */
KT_API StatusCode KTTCPAccept(int32_t iListen, uint32_t dwFlags, int32_t *piSocket, KTIPAddress *ptAddress,
                              char *psHostName, char *psNumeric, uint32_t *pdwPort);

/* ---- Names ------------------------------------------------------------------ */

/* The numeric text "a.b.c.d" of an address and, with a host name buffer,
 * its name by reverse lookup (empty when there is none). When both outputs
 * are the same buffer (KT_TCP_NAME_AND_NUMERIC_SIZE characters) it gets the
 * name, a ':' when the name is not empty, and the numeric text. Either
 * output may be NULL. 0. */
KT_API StatusCode KTTCPGetAddress(const KTIPAddress *ptAddress, char *psNumeric, char *psHostName);
/* Reads "host:port" or "host port" (leading blanks skipped, the first 63
 * characters used; no port gives 0). The host is "*" (0.0.0.0, named "*"),
 * "LOCALHOST" in any case (127.0.0.1, named "localhost"), a dotted number,
 * or a name resolved for IPv4. The outputs (each but the address may be
 * NULL) get the address, its host name, its numeric text and the port. An
 * unresolvable name gives KT_ERR_SOCKET_HOST_NOT_FOUND (or
 * KT_ERR_SOCKET_RESOLVE for another resolver failure) and the address
 * 255.255.255.255. */
KT_API StatusCode KTTCPBuildAddressEx(const char *psText, KTIPAddress *ptAddress, char *psHostName, char *psNumeric,
                                      uint32_t *pdwPort);
KT_API StatusCode KTTCPBuildAddress(const char *psText, KTIPAddress *ptAddress, uint32_t *pdwPort);
/* The local host's name into psName (nSize characters, at least
 * KT_TCP_HOST_NAME_SIZE for a resolved name): a name with a '.' as it is,
 * else the name its address resolves to. */
KT_API StatusCode KTTCPGetHostName(char *psName, size_t nSize);
/* The socket's own or its peer's address; outputs as KTTCPAccept. */
KT_API StatusCode KTTCPGetLocalAddress(int32_t iSocket, KTIPAddress *ptAddress, char *psHostName, char *psNumeric,
                                       uint32_t *pdwPort);
KT_API StatusCode KTTCPGetRemoteAddress(int32_t iSocket, KTIPAddress *ptAddress, char *psHostName, char *psNumeric,
                                        uint32_t *pdwPort);

/* ---- Sending and receiving ------------------------------------------------ */

/* Sends all nLength bytes. With pnSent (bytes sent), a partial send ends
 * the call with KT_ERR_SOCKET_WOULD_BLOCK so that the caller sends the rest
 * later, and a send of 0 bytes with 0; without it, the call goes on until
 * every byte is sent and a send of 0 bytes gives KT_ERR_SOCKET_SEND. */
KT_API StatusCode KTTCPSend(int32_t iSocket, const void *pvData, uint64_t nLength, uint64_t *pnSent);
/* Sends a datagram to the address and port. */
KT_API StatusCode KTTCPSendTo(int32_t iSocket, const void *pvData, uint64_t nLength, uint64_t *pnSent,
                              const KTIPAddress *ptAddress, uint32_t dwPort);
/* One receive of at most nSize bytes; *pnReceived (may be NULL) gets the
 * bytes (0 on failure). The peer's close gives KT_ERR_SOCKET_CLOSED
 * (not reported). */
KT_API StatusCode KTTCPReceiveAvail(int32_t iSocket, void *pvBuffer, uint64_t nSize, uint64_t *pnReceived);
/* One datagram with its sender's address and port (each output may be
 * NULL). */
KT_API StatusCode KTTCPReceiveFromAvail(int32_t iSocket, void *pvBuffer, uint64_t nSize, uint64_t *pnReceived,
                                        KTIPAddress *ptAddress, uint32_t *pdwPort);
/* Receives exactly nSize bytes, waiting while a non-blocking socket has
 * none. */
KT_API StatusCode KTTCPReceive(int32_t iSocket, void *pvBuffer, uint64_t nSize);

/* ---- Waiting ---------------------------------------------------------------- */

/* Called by KTTCPWait at each time-out with its datum: a positive answer
 * ends the wait with that answer, 0 waits again, a negative answer ends it
 * with that answer. */
typedef int (*KTTCPWaitFn)(void *pvDatum);

/* Waits for the descriptors of the sets below iCount (at most FD_SETSIZE)
 * with select's contract: the sets (each may be NULL) keep the ready
 * descriptors; the result is their number, 0 at the time-out or after a
 * signal, or a status. A NULL time-out waits without end. */
KT_API int KTTCPSelect(int iCount, fd_set *ptRead, fd_set *ptWrite, fd_set *ptError, struct timeval *ptTimeout);
/* Waits until the socket is readable or writable: 0 when ready, a failure,
 * or what the callback ends the wait with. Without a callback a time-out
 * waits again. */
KT_API StatusCode KTTCPWait(int32_t iSocket, uint32_t dwSeconds, uint32_t dwMicroseconds, KTTCPWaitFn pfnCallback,
                            void *pvDatum);
/* A KTTCPWaitFn that ends the wait with KT_ERR_SOCKET_TIMEOUT. */
KT_API int KTTCPWaitTimeout(void *pvDatum);

/* ---- Socket sets ------------------------------------------------------------
 * Sockets polled together. An entry is laid out as the poll system call
 * uses it; KTTCPSetSocket fills the entry after the last, KTTCPSetRead and
 * KTTCPSetWrite add the events wanted, and KTTCPNextSocket keeps it when it
 * wants any event. After KTTCPWaitSocketSet, KTTCPSeekSocket moves the
 * cursor to a socket and KTTCPIsRead and KTTCPIsWrite tell its events. */

#define KT_TCP_EVENT_READ   0x01 /* readable (POLLIN) */
#define KT_TCP_EVENT_WRITE  0x04 /* writable (POLLOUT) */
#define KT_TCP_EVENT_ERROR  0x08 /* returned: error (POLLERR), counts as readable */
#define KT_TCP_EVENT_HANGUP 0x10 /* returned: hang-up (POLLHUP), counts as readable */

typedef struct KTSocketSetEntry {
    int32_t iSocket;
    int16_t iEvents;   /* wanted */
    int16_t iReturned; /* returned by the last wait */
} KTSocketSetEntry;

typedef struct KTSocketSet {
    KTSocketSetEntry *ptEntries;
    uint32_t          dwCapacity;
    uint32_t          dwCount;
    uint32_t          dwCursor;
} KTSocketSet;

/* An empty set of that capacity; -1001 when memory fails. */
KT_API StatusCode KTTCPCreateSocketSet(uint32_t dwCapacity, KTSocketSet *ptSet);
KT_API void KTTCPDestroySocketSet(KTSocketSet *ptSet);
/* Count and cursor 0. */
KT_API void KTTCPResetSocketSet(KTSocketSet *ptSet);
/* The entry after the last gets the socket and no events;
 * KT_ERR_SOCKET_FULL when the set is full. */
KT_API StatusCode KTTCPSetSocket(KTSocketSet *ptSet, int32_t iSocket);
KT_API void KTTCPSetRead(KTSocketSet *ptSet);
KT_API void KTTCPSetWrite(KTSocketSet *ptSet);
/* Keeps the entry when it wants any event; otherwise the next
 * KTTCPSetSocket overwrites it. */
KT_API void KTTCPNextSocket(KTSocketSet *ptSet);
/* Polls the kept entries for at most iMilliseconds (negative: without
 * end): the number ready, 0 at the time-out or after a signal, or a
 * status. */
KT_API int KTTCPWaitSocketSet(KTSocketSet *ptSet, int32_t iMilliseconds);
/* Socket KT_SOCKET_NONE: cursor to 0, result 1. Else the entry of the
 * socket (searched from the cursor on with bNext, else in the whole set)
 * becomes the cursor, result 1; 0 when there is none. */
KT_API int KTTCPSeekSocket(KTSocketSet *ptSet, int32_t iSocket, int bNext);
/* The cursor entry's returned events: readable (error and hang-up
 * included) or writable; 1 or 0. */
KT_API int KTTCPIsRead(const KTSocketSet *ptSet);
KT_API int KTTCPIsWrite(const KTSocketSet *ptSet);

/* ---- Traffic dump ----------------------------------------------------------- */

/* Writes the data to the application log as a header line and hex-dump
 * rows of 16 bytes; only the header when NetLogLimit is set and the length
 * reaches it. */
KT_API void KTTCPDisplayBinary(const void *pvData, uint64_t nLength);

/* The component's empty resource function. */
KT_API void KTTCPLF_ResourceDummy(void);

KT_END_DECLS

#endif
