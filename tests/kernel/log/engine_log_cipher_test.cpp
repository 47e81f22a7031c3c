// The engine log's cipher against published XTEA test vectors (32 cycles),
// and the round trip through Decipher.
//
// The vectors are stated as in their publication: the key as four
// big-endian 32-bit words, the plaintext and ciphertext as two big-endian
// 32-bit words each. Encipher and Decipher work on words, so the vectors
// apply to them unchanged; how the log's file maps bytes to words is
// tested with the file.
#include <gtest/gtest.h>

#include <cstdint>

#include "kt_engine_log.h"

namespace {

struct Vector {
    uint32_t key[4];
    uint32_t plain[2];
    uint32_t cipher[2];
};

constexpr uint32_t kCountingKey[4] = {0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu};

// key 000102030405060708090a0b0c0d0e0f / 00000000000000000000000000000000
const Vector kVectors[] = {
    {{0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu}, {0x41424344u, 0x45464748u}, {0x497DF3D0u, 0x72612CB5u}},
    {{0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu}, {0x41414141u, 0x41414141u}, {0xE78F2D13u, 0x744341D8u}},
    {{0x00010203u, 0x04050607u, 0x08090A0Bu, 0x0C0D0E0Fu}, {0x5A5B6E27u, 0x8948D77Fu}, {0x41414141u, 0x41414141u}},
    {{0, 0, 0, 0}, {0x41424344u, 0x45464748u}, {0xA0390589u, 0xF8B8EFA5u}},
    {{0, 0, 0, 0}, {0x41414141u, 0x41414141u}, {0xED23375Au, 0x821A8C2Du}},
    {{0, 0, 0, 0}, {0x70E1225Du, 0x6E4E7655u}, {0x41414141u, 0x41414141u}},
};

TEST(EngineLogCipher, MatchesPublishedVectors) {
    for (const Vector &v : kVectors) {
        uint32_t block[2] = {v.plain[0], v.plain[1]};
        Encipher(block, v.key);
        EXPECT_EQ(block[0], v.cipher[0]) << std::hex << v.plain[0] << v.plain[1];
        EXPECT_EQ(block[1], v.cipher[1]) << std::hex << v.plain[0] << v.plain[1];
        Decipher(block, v.key);
        EXPECT_EQ(block[0], v.plain[0]);
        EXPECT_EQ(block[1], v.plain[1]);
    }
}

TEST(EngineLogCipher, DecipherRestoresAnyBlock) {
    for (uint32_t seed = 1; seed < 200; ++seed) {
        const uint32_t original[2] = {seed * 0x9E3779B9u, ~seed * 0x85EBCA6Bu};
        uint32_t block[2] = {original[0], original[1]};
        Encipher(block, kCountingKey);
        EXPECT_FALSE(block[0] == original[0] && block[1] == original[1]);
        Decipher(block, kCountingKey);
        EXPECT_EQ(block[0], original[0]);
        EXPECT_EQ(block[1], original[1]);
    }
}

}  // namespace
