// Add-compare-select kernels of the Viterbi decoder: a plain scalar reference and the SSE3 and SSSE3
// members, which compute bit-identical results. Kernels are pure: no allocation, no OS calls.
//
// A state is the last six input bits, the newest in bit 0; input u takes state s to
// ((s << 1) | u) & 63 and emits X = parity(r & 0x4F), Y = parity(r & 0x6D) with r = (s << 1) | u.
// Soft bits are signed bytes, positive for a coded 0, clamped to -7..+7 on entry; path metrics are
// unsigned bytes with wrap-around arithmetic, maximised, and normalised after every step so that
// state 0 stands at 128. The decision bit of a new state is 1 when its surviving predecessor has the
// top bit set; on equal metrics that predecessor wins.
#pragma once

#include <stdint.h>

#define VITERBI_STATES 64
#define VITERBI_REDUCED_STATES 32
#define VITERBI_SOFT_LIMIT 7

// Full kernel: runs count soft bits (a multiple of the input unit) through the 64-state trellis,
// alternating between metrics[0..63] and metrics[64..127] and ending in metrics[0..63] (every call
// is an even number of steps); writes one 64-bit decision word per step (bit s for state s).
typedef void (*ViterbiFullKernel)(const int8_t* soft, int count, const int8_t* signTable, uint8_t* metrics,
                                  uint64_t* decisions);
// Reduced kernel: the same over the 32-state trellis whose sixth (oldest) bit is each state's
// survivor feedback; one 32-bit decision word per step; updates the feedback.
typedef void (*ViterbiReducedKernel)(const int8_t* soft, int count, uint8_t* metrics, uint32_t* decisions,
                                     int8_t* feedback);

// Input layouts: rate 1/2 (X Y per step, input unit 4), punctured 2/3 (X1 Y1 Y2, unit 3), punctured
// 3/4 (X1 Y1 Y2 X3, unit 8).
enum ViterbiInput { VITERBI_R12 = 0, VITERBI_R23 = 1, VITERBI_R34 = 2, VITERBI_INPUTS = 3 };

struct ViterbiKernelSet {
  const char* name;  // "scalar", "sse3", "ssse3"
  ViterbiFullKernel full[VITERBI_INPUTS];
  ViterbiReducedKernel reduced[VITERBI_INPUTS];
  const int8_t* signTable;  // the BranchSignTable form of this family
  // The survivor-feedback form of bits 0 and 1: 0 / 1 (scalar), 0 / -1 (SSE3), +1 / -2 (SSSE3).
  int8_t feedbackZero, feedbackOne;
};

// For the 32 butterflies i (the transitions out of state i with input 0): the sign of the expected X
// in bytes 0..31, of the expected Y in bytes 32..63; one form per instruction set.
struct BranchSignTable {
  alignas(16) int8_t v[64];
};
extern const BranchSignTable BranchSignTable_pm1;  // +1 / -1 (scalar, SSSE3)
extern const BranchSignTable BranchSignTable_neg;  // 0 / -1, negate masks (SSE3)

extern const ViterbiKernelSet ViterbiKernelsScalar;
extern const ViterbiKernelSet ViterbiKernelsSse3;
extern const ViterbiKernelSet ViterbiKernelsSsse3;

// The family chosen by the processor check (SSE3 until it has run).
const ViterbiKernelSet* ViterbiSelectedKernels();

void ViterbiAcsR12_scalar(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsR23_scalar(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsR34_scalar(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsReducedR12_scalar(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
void ViterbiAcsReducedR23_scalar(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
void ViterbiAcsReducedR34_scalar(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);

void ViterbiAcsR12_sse3(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsR23_sse3(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsR34_sse3(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsReducedR12_sse3(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
void ViterbiAcsReducedR23_sse3(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
void ViterbiAcsReducedR34_sse3(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);

void ViterbiAcsR12_ssse3(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsR23_ssse3(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsR34_ssse3(const int8_t*, int, const int8_t*, uint8_t*, uint64_t*);
void ViterbiAcsReducedR12_ssse3(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
void ViterbiAcsReducedR23_ssse3(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
void ViterbiAcsReducedR34_ssse3(const int8_t*, int, uint8_t*, uint32_t*, int8_t*);
