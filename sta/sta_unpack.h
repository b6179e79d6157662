/* Unpacking of the tuner's 1024-byte sample packets into int16 samples (pure, no OS calls). */
#ifndef STA_UNPACK_H
#define STA_UNPACK_H

#include <stdint.h>

#define STA_PKT_HEADER_BYTES 16

typedef struct StaPacketHeader {
    uint32_t counter; /* index of the packet's first sample in the bridge's running count */
    uint32_t flags;
} StaPacketHeader;

StaPacketHeader StaReadHeader(const uint8_t* pkt);

/* 384 samples: six blocks of 64 ten-bit I/Q pairs with a block exponent word. */
void unpackPkt384(const uint8_t* pkt, int16_t* pI, int16_t* pQ);
/* 336 samples: groups of three words holding four twelve-bit I/Q pairs. */
void unpackPkt336(const uint8_t* pkt, int16_t* pI, int16_t* pQ);
/* 504 real samples of fourteen bits each. */
void unpackPkt504Real(const uint8_t* pkt, int16_t* pI);

#endif
