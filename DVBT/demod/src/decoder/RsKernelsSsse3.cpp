// SSSE3 members of the Reed-Solomon kernels (compiled with -mssse3).
#define RS_MEMBER(name) name##_ssse3
#include "RsKernels.inc"
