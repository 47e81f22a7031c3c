// Address texts, numeric texts and host names of the socket layer.
#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kt_socket.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::SocketTest;

// Checks how the socket layer turns texts into addresses and ports, and addresses back into names.
// The results are compared as dotted text, which Dotted builds from the four octets in array
// order. SocketTest starts the library and the socket layer anew for each test, so no test depends
// on another. Some cases go through the system's resolver and so depend on the machine's own name
// setup.
std::string Dotted(const KTIPAddress &address) {
    return std::to_string(address.abyOctet[0]) + "." + std::to_string(address.abyOctet[1]) + "." +
           std::to_string(address.abyOctet[2]) + "." + std::to_string(address.abyOctet[3]);
}

using SocketAddress = SocketTest;

TEST_F(SocketAddress, ReadsHostAndPortFromTheText) {
    // A port may follow a colon or a blank and may be hexadecimal: 0x50 is 80. Without one, the
    // port is 0. A null name means that the row does not check the name.
    const struct {
        const char *text;
        const char *address;
        uint32_t port;
        const char *name;
    } cases[] = {
        {"LOCALHOST:2000", "127.0.0.1", 2000, "localhost"},
        {"localhost 25", "127.0.0.1", 25, "localhost"},
        {"*:2000", "0.0.0.0", 2000, "*"},
        {"*", "0.0.0.0", 0, "*"},
        {"10.1.2.3", "10.1.2.3", 0, nullptr},
        {"   10.1.2.3 8080", "10.1.2.3", 8080, nullptr},
        {"192.168.0.1:0x50", "192.168.0.1", 80, nullptr},
    };
    for (const auto &c : cases) {
        // The buffers and the port start with values that no row expects, so an output the call
        // leaves untouched shows up, even where the expected port is 0.
        KTIPAddress address{};
        char name[KT_TCP_HOST_NAME_SIZE] = "unset";
        char numeric[KT_TCP_NUMERIC_SIZE] = "unset";
        uint32_t port = 99;
        ASSERT_EQ(KTTCPBuildAddressEx(c.text, &address, name, numeric, &port), KT_OK) << c.text;
        EXPECT_EQ(Dotted(address), c.address) << c.text;
        EXPECT_STREQ(numeric, c.address) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        if (c.name != nullptr) {
            EXPECT_STREQ(name, c.name) << c.text;
        }
    }
}

TEST_F(SocketAddress, ResolvesNamesThroughTheSystemResolver) {
    char host[256] = "";
    // The last byte is held back and stays zero, since gethostname need not terminate a name that
    // it cuts.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    // The length is tested first, so a skip for a long name leaves no resolver result to free.
    if (std::strlen(host) > 40 || getaddrinfo(host, nullptr, &hints, &found) != 0) {
        GTEST_SKIP() << "the system cannot resolve its own host name " << host;
    }
    KTIPAddress expected{};
    // sin_addr is in network byte order, so its bytes can be copied straight into the octets,
    // first octet first.
    std::memcpy(expected.abyOctet, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, 4);
    freeaddrinfo(found);

    KTIPAddress address{};
    uint32_t port = 0;
    ASSERT_EQ(KTTCPBuildAddress((std::string(host) + ":4321").c_str(), &address, &port), KT_OK);
    EXPECT_EQ(Dotted(address), Dotted(expected));
    EXPECT_EQ(port, 4321u);
}

TEST_F(SocketAddress, UnknownHostGivesHostNotFoundAndTheNoneAddress) {
    KTIPAddress address{};
    char numeric[KT_TCP_NUMERIC_SIZE] = "unset";
    uint32_t port = 0;
    EXPECT_EQ(KTTCPBuildAddressEx("no-such-host.invalid:25", &address, nullptr, numeric, &port),
              KT_ERR_SOCKET_HOST_NOT_FOUND);
    EXPECT_EQ(Dotted(address), "255.255.255.255");
    EXPECT_EQ(port, 25u);
    EXPECT_STREQ(numeric, "");
}

TEST_F(SocketAddress, OneBufferForNameAndNumbersGetsBothJoinedByAColon) {
    char both[KT_TCP_NAME_AND_NUMERIC_SIZE] = "";
    // Passing the same pointer for the numeric text and the name asks for the joined form; the
    // separate buffers below supply the two halves to compare it with.
    ASSERT_EQ(KTTCPGetAddress(&gtLocalHostAddress, both, both), KT_OK);
    char name[KT_TCP_HOST_NAME_SIZE] = "";
    char numeric[KT_TCP_NUMERIC_SIZE] = "";
    ASSERT_EQ(KTTCPGetAddress(&gtLocalHostAddress, numeric, name), KT_OK);
    ASSERT_STRNE(name, "") << "127.0.0.1 has no name on this system";
    EXPECT_STREQ(numeric, "127.0.0.1");
    EXPECT_EQ(std::string(both), std::string(name) + ":127.0.0.1");
}

TEST_F(SocketAddress, LocalHostNameIsNotEmpty) {
    char name[KT_TCP_HOST_NAME_SIZE] = "";
    ASSERT_EQ(KTTCPGetHostName(name, sizeof name), KT_OK);
    EXPECT_STRNE(name, "");
    char small[4] = "";
    // A name too long for the buffer is no error: the call still returns KT_OK and leaves at most
    // 3 characters and the terminator.
    ASSERT_EQ(KTTCPGetHostName(small, sizeof small), KT_OK);
    EXPECT_LT(std::strlen(small), sizeof small);
}

}  // namespace
