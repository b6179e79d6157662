// SSE3 members of the Reed-Solomon kernels (compiled with -msse3).
#define RS_MEMBER(name) name##_sse3
#include "RsKernels.inc"
