// The energy-dispersal sequence of EN 300 744 (1 + x^14 + x^15, started from 100101010000000) for a
// group of eight packets: row p holds the bytes to XOR onto packet p of the group. Byte 0 of row 0
// is 0xFF (it turns the inverted sync byte 0xB8 into 0x47); byte 0 of rows 1..7 is 0 (the sequence
// runs on during those sync bytes without being applied).
#pragma once

#include <stdint.h>

#define PRBS_GROUP_PACKETS 8
#define TS_PACKET_BYTES 188

extern const uint8_t (*const PrbsTable)[TS_PACKET_BYTES];
