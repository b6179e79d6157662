// The branch-sign tables, the three kernel families and the processor check's choice among them.
#include "OvnSimd.h"
#include "ViterbiDecoder.h"
#include "ViterbiKernels.h"

namespace {

// Butterfly i: the transition out of state i with input 0, register r = i << 1.
constexpr BranchSignTable MakeSigns(int8_t plus, int8_t minus) {
  BranchSignTable t{};
  for (int i = 0; i < 32; ++i) {
    // 32 entries serve all 64 states: both masks hold bits 0 and 6 of r, so input 1 alone, or a
    // start from state i + 32 alone, flips both signs. For i = 1, r = 2: 2 & 0x4F has odd parity,
    // so X gets minus; 2 & 0x6D is 0, so Y gets plus.
    const unsigned r = (unsigned)i << 1;
    t.v[i] = __builtin_parity(r & 0x4F) ? minus : plus;
    t.v[32 + i] = __builtin_parity(r & 0x6D) ? minus : plus;
  }
  return t;
}

}  // namespace

extern const BranchSignTable BranchSignTable_pm1 = MakeSigns(1, -1);
extern const BranchSignTable BranchSignTable_neg = MakeSigns(0, -1);

// ViterbiSelectSimd never picks this set; it has to be passed to ViterbiDecodeInitWith.
extern const ViterbiKernelSet ViterbiKernelsScalar = {
    "scalar",
    {ViterbiAcsR12_scalar, ViterbiAcsR23_scalar, ViterbiAcsR34_scalar},
    {ViterbiAcsReducedR12_scalar, ViterbiAcsReducedR23_scalar, ViterbiAcsReducedR34_scalar},
    BranchSignTable_pm1.v, 0, 1};
extern const ViterbiKernelSet ViterbiKernelsSse3 = {
    "sse3",
    {ViterbiAcsR12_sse3, ViterbiAcsR23_sse3, ViterbiAcsR34_sse3},
    {ViterbiAcsReducedR12_sse3, ViterbiAcsReducedR23_sse3, ViterbiAcsReducedR34_sse3},
    BranchSignTable_neg.v, 0, -1};
extern const ViterbiKernelSet ViterbiKernelsSsse3 = {
    "ssse3",
    {ViterbiAcsR12_ssse3, ViterbiAcsR23_ssse3, ViterbiAcsR34_ssse3},
    {ViterbiAcsReducedR12_ssse3, ViterbiAcsReducedR23_ssse3, ViterbiAcsReducedR34_ssse3},
    BranchSignTable_pm1.v, 1, -2};

namespace {
const ViterbiKernelSet* g_selected = &ViterbiKernelsSse3;
}  // namespace

// ViterbiDecodeInit stores the selected pointer in the decoder, so a later call here leaves
// decoders already set up on their old kernels and the matching feedback form.
void ViterbiSelectSimd(uint32_t features) {
  g_selected = (features & CPU_FEATURE_SSSE3) ? &ViterbiKernelsSsse3 : &ViterbiKernelsSse3;
}

const ViterbiKernelSet* ViterbiSelectedKernels() { return g_selected; }
