// The mapping of system and resolver error numbers to socket status codes,
// and failures of real calls reported with the right code.
#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <cerrno>

#include "kt_socket.h"
#include "messaging/socket/socket_internal.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::Listener;
using kt::test::ScopedSocket;
using kt::test::SocketTest;

// Follows an error number on its way to a status code, from the bare mapping up to real socket
// calls. MapErrno and MapResolverError are tested without the library started, as plain functions
// from number to code. ReportFailure is then given numbers directly, to show when a call's own
// code replaces the general one and when a line is logged. Finally, real calls are made to fail,
// and their codes must agree with the mapping table.
TEST(SocketErrorMapping, MapsEveryErrorNumberToItsCode) {
    const struct {
        int error;
        StatusCode code;
    } cases[] = {
        {ENOENT, KT_ERR_SOCKET_HOST_NOT_FOUND},
        {EINTR, KT_ERR_SOCKET_INTERRUPTED},
        {EIO, KT_ERR_SOCKET_IO},
        {EBADF, KT_ERR_SOCKET_INVALID},
        {EFAULT, KT_ERR_SOCKET_INVALID},
        {EINVAL, KT_ERR_SOCKET_INVALID},
        {ENOTSOCK, KT_ERR_SOCKET_INVALID},
        {EDESTADDRREQ, KT_ERR_SOCKET_INVALID},
        {EISCONN, KT_ERR_SOCKET_INVALID},
        {EAGAIN, KT_ERR_SOCKET_WOULD_BLOCK},
        {EWOULDBLOCK, KT_ERR_SOCKET_WOULD_BLOCK},
        {EINPROGRESS, KT_ERR_SOCKET_WOULD_BLOCK},
        {EACCES, KT_ERR_SOCKET_ACCESS},
        {EMFILE, KT_ERR_SOCKET_CREATE},
        {ENFILE, KT_ERR_SOCKET_CREATE},
        {EPIPE, KT_ERR_SOCKET_CLOSED},
        {ECONNRESET, KT_ERR_SOCKET_CLOSED},
        {EMSGSIZE, KT_ERR_SOCKET_FULL},
        {EADDRINUSE, KT_ERR_SOCKET_ADDRESS_IN_USE},
        {EADDRNOTAVAIL, KT_ERR_SOCKET_RESOLVE},
        {ENETUNREACH, KT_ERR_SOCKET_RESOLVE},
        {ECONNREFUSED, KT_ERR_SOCKET_REFUSED},
        {ENOSPC, KT_ERR_SOCKET_SYSTEM},
        {ETIMEDOUT, KT_ERR_SOCKET_SYSTEM},
        {0, KT_ERR_SOCKET_SYSTEM},
    };
    // Numbers without a code of their own, such as ENOSPC, ETIMEDOUT and even 0, end as
    // KT_ERR_SOCKET_SYSTEM. EAGAIN and EWOULDBLOCK share one value on Linux but may differ
    // elsewhere, so both are listed.
    for (const auto &c : cases) EXPECT_EQ(kt::sock::MapErrno(c.error), c.code) << "errno " << c.error;
}

TEST(SocketErrorMapping, MapsResolverErrors) {
    EXPECT_EQ(kt::sock::MapResolverError(EAI_NONAME), KT_ERR_SOCKET_HOST_NOT_FOUND);
    EXPECT_EQ(kt::sock::MapResolverError(EAI_NODATA), KT_ERR_SOCKET_HOST_NOT_FOUND);
    // A temporary resolver failure says nothing about whether the host exists, so it must not be
    // reported as host not found.
    EXPECT_EQ(kt::sock::MapResolverError(EAI_AGAIN), KT_ERR_SOCKET_SYSTEM);
    EXPECT_EQ(kt::sock::MapResolverError(EAI_FAIL), KT_ERR_SOCKET_SYSTEM);
}

using SocketErrors = SocketTest;

TEST_F(SocketErrors, OtherSystemErrorsBecomeTheCallsOwnCode) {
    // KT_ERR_SOCKET_BIND is the code that stands in where the mapping yields only
    // KT_ERR_SOCKET_SYSTEM.
    const kt::sock::CallFailure failure = {"Binding socket", KT_ERR_SOCKET_BIND, kt::sock::kMsgBindFailed,
                                           "Binding socket failed", KT_APPLOG_KTTCPSOCKET};
    // Logging has to be on for this component, or the check for an empty log at the end would
    // prove nothing.
    KTAppLogLevelSet(KT_APPLOG_KTTCPSOCKET, 2);
    kt::test::AppLogCapture log;
    EXPECT_EQ(kt::sock::ReportFailure(ENOSPC, failure), KT_ERR_SOCKET_BIND);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Binding socket failed " + std::to_string(ENOSPC)});
    // Drops the ENOSPC line, so that the last check covers just the two calls below, which keep
    // their mapped codes and log nothing.
    log.Clear();
    EXPECT_EQ(kt::sock::ReportFailure(EADDRINUSE, failure), KT_ERR_SOCKET_ADDRESS_IN_USE);
    EXPECT_EQ(kt::sock::ReportFailure(EAGAIN, failure), KT_ERR_SOCKET_WOULD_BLOCK);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SocketErrors, RealFailuresGiveTheirCodes) {
    // A port that nobody listens on: the listener is closed at once.
    uint32_t port = 0;
    {
        // The port is read while the listener is open; the end of the block closes it, and the
        // connect below is refused.
        Listener closed;
        ASSERT_EQ(closed.status(), KT_OK);
        port = closed.port();
    }
    ScopedSocket refused;
    EXPECT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_CONNECT, &gtLocalHostAddress, port, refused.out()),
              KT_ERR_SOCKET_REFUSED);
    // A failed open leaves no socket behind, so the destructor has no descriptor to close.
    EXPECT_EQ(refused.get(), KT_SOCKET_NONE);

    Listener listener;
    ASSERT_EQ(listener.status(), KT_OK);
    ScopedSocket second;
    // The first listener still holds the port, so a second bind to the same address and port
    // fails.
    EXPECT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_BIND, &gtLocalHostAddress, listener.port(), second.out()),
              KT_ERR_SOCKET_ADDRESS_IN_USE);
    EXPECT_EQ(second.get(), KT_SOCKET_NONE);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // A pipe end is an open descriptor but not a socket. The system answers ENOTSOCK, which the
    // table above maps to KT_ERR_SOCKET_INVALID.
    EXPECT_EQ(KTTCPListen(pipeEnds[0]), KT_ERR_SOCKET_INVALID);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
