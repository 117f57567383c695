/*
 * Computes SHA-256 digests, using the processor's SHA extensions when the build targets x86-64
 * with GCC or Clang and the running CPU reports them, and Qt's QCryptographicHash otherwise.
 * sha256() checks the CPU once and chooses the path. sha256_ni() passes the whole 64-byte blocks
 * of the input straight to blocks(), then builds the padded tail in a small local buffer and runs
 * that through blocks() as well, so the input is never copied whole. The state is kept in the
 * two-register layout the SHA instructions use only inside blocks().
 */
#include "sha256.h"

#include <QCryptographicHash>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Defined only where the intrinsics headers and the target attribute used below are available; all
// the code between the #ifdef blocks depends on it.
#define VAROLUX_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace history {

#ifdef VAROLUX_SHA_NI
namespace {

// Sixty-four constants, read four at a time by the aligned load in blocks(), which is why the
// table must be 16-byte aligned.
alignas(16) const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Leaf 7 is queried only after leaf 1 succeeded; a failure of either query gives false, so
// sha256() falls back to Qt.
bool has_sha_instructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return ssse3 && sse41 && (b & (1u << 29));
}

// The target attribute lets this one function use the SHA and SSE instructions while the rest of
// the program is built without them, so it may run only after has_sha_instructions() returned
// true. Each pass of the outer loop compresses the 64-byte block at data; a count of zero skips
// the loop.
__attribute__((target("sha,ssse3,sse4.1"))) void blocks(uint32_t state[8], const uint8_t *data,
                                                        size_t count)
{
    const __m128i order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);               // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);         // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8); // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);      // CDGH

    for (; count > 0; --count, data += 64) {
        const __m128i abef = state0;
        const __m128i cdgh = state1;
        __m128i w[4];
        // Each of the 16 steps handles four message words and four rounds, as two rnds2 calls of
        // two rounds each. w is a ring of four groups: group i overwrites slot i & 3, which held
        // group i - 4, the oldest group its schedule needs.
        for (int i = 0; i < 16; ++i) {
            if (i < 4) {
                w[i] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * i)), order);
            } else {
                // W[t..t+3] from the four groups before it.
                const __m128i sum =
                    _mm_add_epi32(_mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]),
                                  _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
                w[i & 3] = _mm_sha256msg2_epu32(sum, w[(i + 3) & 3]);
            }
            __m128i msg = _mm_add_epi32(
                w[i & 3], _mm_load_si128(reinterpret_cast<const __m128i *>(&K[4 * i])));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // Moves the upper two words of msg into the lower half, where the second rnds2 call
            // takes its words from.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        }
        // Adds the state from before the block back in, which each block's compression requires.
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);    // ABEF
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[4]), state1);
}

QByteArray sha256_ni(const char *data, int size)
{
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    // Example: a size of 100 gives one whole block here and leaves 36 bytes for the tail.
    const size_t whole = size_t(size) / 64;
    blocks(state, bytes, whole);
    // The rest, the 0x80 byte, zeros and the length in bits (big-endian).
    uint8_t tail[128] = {};
    const size_t rest = size_t(size) - whole * 64;
    if (rest > 0)
        memcpy(tail, bytes + whole * 64, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 bytes after the rest. A rest of 36 needs 45
    // bytes and fits one block; a rest of 56 needs 65 and spills into a second. tail starts
    // zeroed, so the padding zeros are already in place.
    const size_t tail_blocks = rest + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t(size) * 8;
    // The length fills the last 8 bytes of the final tail block, with its lowest byte last: a size
    // of 100 gives 800 bits, which end the block as 0x03 0x20.
    for (int i = 0; i < 8; ++i)
        tail[tail_blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    blocks(state, tail, tail_blocks);
    QByteArray digest(32, Qt::Uninitialized);
    // Each state word is written most significant byte first.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = char(state[i] >> (24 - 8 * k));
    return digest;
}

} // namespace
#endif

QByteArray sha256(const char *data, int size)
{
#ifdef VAROLUX_SHA_NI
    // A function-local static is initialised once and thread-safely, so the CPU is queried on the
    // first call only.
    static const bool fast = has_sha_instructions();
    if (fast)
        return sha256_ni(data, size);
#endif
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(data, size);
    return hash.result();
}

} // namespace history
