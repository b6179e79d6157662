// The sample path's side of the signal viewer: a block of scaled samples copied into the viewer
// buffers now and then, and the viewer woken for it.
#include <stddef.h>

#include "CtrlRecord.h"
#include "Viewer.h"

float g_viewerI[VIEWER_BUFFER_LENGTH];
float g_viewerQ[VIEWER_BUFFER_LENGTH];

namespace {

void CopyScaled(float* to, const int16_t* from, size_t n, float scale) {
  for (size_t k = 0; k < n; ++k) to[k] = from ? from[k] * scale : 0.0f;
}

}  // namespace

void OvnDemodViewerData(const int16_t* i1, const int16_t* q1, const int16_t* i2, const int16_t* q2, size_t n,
                        float scale) {
  // Called for every symbol: with the viewer off (one aligned word, read without the mutex) the
  // symbol chain pays no lock for it.
  if (!__atomic_load_n(&g_ctrl.control.viewerEnabled, __ATOMIC_RELAXED)) return;
  if (!AcquireDemodMutex()) return;
  int enabled = g_ctrl.control.viewerEnabled;
  int source = g_ctrl.control.viewerSource;
  HANDLE block = g_ctrl.hViewerSpectrumEvent;
  uint32_t frame = g_ctrl.nViewerFrameCount;
  ReleaseDemodMutex();
  if (!enabled) return;
  // One block every n / 10 calls: every 819th symbol in 8K mode, every 204th in 2K mode.
  size_t every = n / 10 ? n / 10 : 1;
  if (frame % every == 0) {
    const int16_t* i = source == 1 ? i1 : i2;
    const int16_t* q = source == 1 ? q1 : q2;
    size_t m = n < VIEWER_BUFFER_LENGTH ? n : VIEWER_BUFFER_LENGTH;
    CopyScaled(g_viewerI, i, m, scale);
    CopyScaled(g_viewerQ, q, m, scale);
    if ((i || q) && block) SetEvent(block);
  }
  if (!AcquireDemodMutex()) return;
  g_ctrl.nViewerFrameCount += 1;
  ReleaseDemodMutex();
}
