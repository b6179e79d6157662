// The two callbacks the demodulator calls on its own threads, with the filter as context.
#include "BDAFilter.h"
#include "DemodContext.h"

void CDemodContext::StatusCallback(uint32_t status, float* value, void* context) {
  if (!context) return;
  static_cast<CBDAFilter*>(context)->Settings().OnDemodStatus(status, value);
}

void CDemodContext::DataCallback(const char* data, size_t length, size_t, void* context, uint32_t flag) {
  if (!context || !data) return;
  CMediaBuffer& buffer = static_cast<CBDAFilter*>(context)->Buffer();
  // Flag 1: the oldest buffered data may be dropped rather than make the demodulator wait.
  buffer.setWriteMode(flag ? CMediaBuffer::kForce : CMediaBuffer::kPrecise);
  buffer.write(reinterpret_cast<const uint8_t*>(data), length);
}
