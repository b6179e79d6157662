// Builds tuner sample packets bit by bit, as the bridge packs them, for the stream tests.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

class PacketBuilder {
public:
    PacketBuilder() : bytes_(1024, 0) {}
    void Header(uint32_t counter, uint32_t flags) {
        Put32(0, counter);
        Put32(4, flags);
    }
    // Writes `width` bits of v at bit `pos` of the payload (least significant bit first).
    void Field(unsigned pos, unsigned width, int32_t v) {
        uint32_t raw = uint32_t(v) & ((1u << width) - 1);
        for (unsigned b = 0; b < width; ++b) {
            unsigned bit = pos + b;
            uint8_t& byte = bytes_[16 + bit / 8];
            if (raw >> b & 1)
                byte |= uint8_t(1u << (bit % 8));
            else
                byte &= uint8_t(~(1u << (bit % 8)));
        }
    }
    // 384-sample format: sample s of block b, I and Q fields and the block's exponent code of its group.
    void Sample384(int s, int16_t i, int16_t q) {
        int b = s / 64, k = s % 64;
        Field(unsigned(b * 41 * 32 + k * 20), 10, i);
        Field(unsigned(b * 41 * 32 + k * 20 + 10), 10, q);
    }
    void Exponent384(int block, int group, unsigned code) { Field(unsigned(block * 41 * 32 + 40 * 32 + 2 * group), 2, int32_t(code)); }
    void Sample336(int s, int16_t i, int16_t q) {
        int g = s / 4, k = s % 4;
        Field(unsigned(g * 96 + k * 24), 12, i);
        Field(unsigned(g * 96 + k * 24 + 12), 12, q);
    }
    void Sample504(int s, uint16_t word) {
        bytes_[16 + 2 * s] = uint8_t(word);
        bytes_[17 + 2 * s] = uint8_t(word >> 8);
    }
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }

private:
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
};
