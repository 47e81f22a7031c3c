/* Status codes of the socket layer (range -3628 to -3600). Their texts are in
 * the module "KTTcpipErrors" of the language file. A system error number is
 * mapped to one of these codes; the codes marked "detail" are the call's own
 * code that replaces KT_ERR_SOCKET_SYSTEM, reported with the error number. */
#ifndef KT_STATUS_SOCKET_H
#define KT_STATUS_SOCKET_H

#define KT_ERR_SOCKET_ACCEPT         (-3602) /* accept failed (detail: error number) */
#define KT_ERR_SOCKET_BIND           (-3603) /* bind failed (detail: error number) */
#define KT_ERR_SOCKET_LISTEN         (-3604) /* listen failed (detail: error number) */
#define KT_ERR_SOCKET_CREATE         (-3606) /* socket creation failed (detail: error number); EMFILE, ENFILE */
#define KT_ERR_SOCKET_CONNECT        (-3607) /* connect failed (detail: error number) */
#define KT_ERR_SOCKET_RESOLVE        (-3608) /* name resolution failed (detail: resolver error); EADDRNOTAVAIL, ENETUNREACH */
#define KT_ERR_SOCKET_SEND           (-3609) /* send failed, or nothing was sent */
#define KT_ERR_SOCKET_RECEIVE        (-3610) /* receive or poll failed (detail: error number) */
#define KT_ERR_SOCKET_SELECT         (-3611) /* select failed (detail: error number) */
#define KT_ERR_SOCKET_FULL           (-3612) /* message too long (EMSGSIZE); a socket set is full */
#define KT_ERR_SOCKET_ADDRESS_IN_USE (-3613) /* EADDRINUSE */
#define KT_ERR_SOCKET_REFUSED        (-3614) /* ECONNREFUSED; a connect that did not become writable */
#define KT_ERR_SOCKET_CLOSED         (-3615) /* the peer closed the connection: 0 bytes received, EPIPE, ECONNRESET */
#define KT_ERR_SOCKET_OPTION         (-3616) /* a socket option could not be set (detail: error number) */
#define KT_ERR_SOCKET_TIMEOUT        (-3617) /* a wait timed out */
#define KT_ERR_SOCKET_HOST_NOT_FOUND (-3618) /* host not found: ENOENT, EAI_NONAME, EAI_NODATA */
#define KT_ERR_SOCKET_NAME           (-3619) /* the local or remote socket name could not be read (detail: error number) */
#define KT_ERR_SOCKET_INTERRUPTED    (-3621) /* EINTR */
#define KT_ERR_SOCKET_WOULD_BLOCK    (-3622) /* EAGAIN or EINPROGRESS: would block or in progress (not reported) */
#define KT_ERR_SOCKET_SYSTEM         (-3623) /* any other system error */
#define KT_ERR_SOCKET_INVALID        (-3625) /* EBADF, EFAULT, EINVAL, ENOTSOCK, EDESTADDRREQ, EISCONN; an invalid argument */
#define KT_ERR_SOCKET_IO             (-3627) /* EIO */
#define KT_ERR_SOCKET_ACCESS         (-3628) /* EACCES */

#endif
