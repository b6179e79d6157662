#include "sta_unpack.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// Field of `width` bits starting at bit `pos` of the little-endian words at w, sign-extended.
int32_t Field(const uint8_t* w, unsigned pos, unsigned width) {
    unsigned word = pos / 32, shift = pos % 32;
    uint64_t v = Le32(w + 4 * word) >> shift;
    if (shift + width > 32) v |= uint64_t(Le32(w + 4 * (word + 1))) << (32 - shift);
    uint32_t raw = uint32_t(v) & ((1u << width) - 1);
    return int32_t(raw << (32 - width)) >> (32 - width);
}

const int kBlocks384 = 6;
const int kSamplesPerBlock = 64;
const int kWordsPerBlock = 41;
const int kGroups336 = 84;

}  // namespace

StaPacketHeader StaReadHeader(const uint8_t* pkt) {
    StaPacketHeader h;
    h.counter = Le32(pkt);
    h.flags = Le32(pkt + 4);
    return h;
}

// The 10-bit field at bit pos of v, sign-extended, times 64, shifted right by shift.
inline int16_t Scaled10(uint64_t v, unsigned pos, unsigned shift) {
    return int16_t(int32_t(uint32_t(v >> pos) << 22) >> (16 + shift));
}

void unpackPkt384(const uint8_t* pkt, int16_t* pI, int16_t* pQ) {
    const uint8_t* block = pkt + STA_PKT_HEADER_BYTES;
    for (int b = 0; b < kBlocks384; ++b, block += 4 * kWordsPerBlock) {
        uint32_t exponents = Le32(block + 4 * (kWordsPerBlock - 1));
        // A group of four samples is 80 bits, ten bytes: fields 0 to 5 lie in its first eight
        // bytes, fields 6 and 7 in the eight bytes from its third.
        const uint8_t* group = block;
        int16_t* i = pI + b * kSamplesPerBlock;
        int16_t* q = pQ + b * kSamplesPerBlock;
        for (int g = 0; g < kSamplesPerBlock / 4; ++g, group += 10, i += 4, q += 4) {
            unsigned code = (exponents >> (2 * g)) & 3;
            unsigned shift = code == 0 ? 2 : code == 1 ? 1 : 0;
            const uint64_t lo = Le64(group), hi = Le64(group + 2);
            i[0] = Scaled10(lo, 0, shift);
            q[0] = Scaled10(lo, 10, shift);
            i[1] = Scaled10(lo, 20, shift);
            q[1] = Scaled10(lo, 30, shift);
            i[2] = Scaled10(lo, 40, shift);
            q[2] = Scaled10(lo, 50, shift);
            i[3] = Scaled10(hi, 44, shift);
            q[3] = Scaled10(hi, 54, shift);
        }
    }
}

void unpackPkt336(const uint8_t* pkt, int16_t* pI, int16_t* pQ) {
    const uint8_t* group = pkt + STA_PKT_HEADER_BYTES;
    for (int g = 0; g < kGroups336; ++g, group += 12) {
        for (int s = 0; s < 4; ++s) {
            pI[4 * g + s] = int16_t(Field(group, 24 * s, 12) * 16);
            pQ[4 * g + s] = int16_t(Field(group, 24 * s + 12, 12) * 16);
        }
    }
}

void unpackPkt504Real(const uint8_t* pkt, int16_t* pI) {
    const uint8_t* w = pkt + STA_PKT_HEADER_BYTES;
    for (int s = 0; s < 504; ++s) {
        uint16_t word = uint16_t(w[2 * s] | w[2 * s + 1] << 8);
        pI[s] = int16_t(uint16_t(word << 2));  // low 14 bits, times 4
    }
}
