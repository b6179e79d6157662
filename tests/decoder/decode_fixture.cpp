/*
 * Runs the channel decoder on a prepared symbol stream and judges the packets it delivers. Build
 * sets up the decoder for one mode, Feed passes symbols through the soft-bit ring and collects the
 * output, and CompareWithSource checks it against the source. The handle and the ring are shared
 * by all tests of the process, so Build has to come before Feed and TearDown after both.
 */
#include "decode_fixture.h"

#include <string.h>

#include "ChanDecBlock.h"
#include "ChanDecConstruct.h"
#include "ChanDecDecode.h"
#include "InnerDeInterleave.h"
#include "SymbolHandoff.h"

namespace {

DemodHandle g_handle;
int8_t* g_ring = nullptr;

}  // namespace

Delivery CompareWithSource(const std::vector<uint8_t>& source, const std::vector<uint8_t>& out) {
  Delivery d;
  const int sourcePackets = (int)(source.size() / 188);
  d.delivered = (int)(out.size() / 188);
  // The first unflagged packet with a valid number fixes the place in the source. If it is number
  // 11, the next must be 12 and so on, so one lost packet makes the ones after it count as wrong.
  int next = -1;
  for (int i = 0; i < d.delivered; ++i) {
    const uint8_t* p = &out[(size_t)i * 188];
    const bool flagged = (p[1] & 0x80) != 0;
    if (next < 0) {
      if (flagged) {
        d.flagged++;
        continue;
      }
      int k;
      memcpy(&k, p + 4, 4);  // the test pattern's packet number
      if (k < 0 || k >= sourcePackets) {
        d.wrong++;
        continue;
      }
      next = d.firstSource = k;
    }
    if (next < sourcePackets && memcmp(p, &source[(size_t)next * 188], 188) == 0) {
      d.matched++;
    } else if (flagged) {
      d.flagged++;
    } else {
      d.wrong++;
    }
    next++;
  }
  return d;
}

void TuneFor(DemodHandle* h, StreamMode mode) {
  OfdmBlock& o = h->hofdm;
  o.N = mode.fftSize;
  o.Ng = mode.fftSize / 32;
  o.bitsPerCarrier = mode.bitsPerCell;
  o.hierarchy = 0;
  o.hpRate = mode.codeRate;
  o.lpRate = 0;
  h->channel.bandwidthMHz = 8;
  ChanDecStatsSetup(&h->hChD, 8, o.N + o.Ng, 0.001f);
  SymbolsPerSlotInit(o.N);
}

void DecodeFixture::SetUpTestSuite() { g_ring = new int8_t[ChanDecRingSize]; }

void DecodeFixture::TearDownTestSuite() {
  delete[] g_ring;
  g_ring = nullptr;
}

void DecodeFixture::TearDown() {
  // Has to happen before the next Build, whose memset wipes the handle and everything it refers
  // to.
  ChanDecDecoderDestruct(&g_handle.hChD);
}

ChanDecBlock& DecodeFixture::chd() { return g_handle.hChD; }

void DecodeFixture::Build(StreamMode mode, int adaptive, int traceback) {
  memset(&g_handle, 0, sizeof g_handle);
  TuneFor(&g_handle, mode);
  ChanDecBlock& c = g_handle.hChD;
  c.adaptiveDecoding = adaptive;
  c.decoderOption = traceback;
  c.pcDeIntLLR = g_ring;
  HANDLE thread = nullptr;
  ChanDecDecoderConstruct(&g_handle, &thread);
  ASSERT_NE(thread, nullptr);
  // The load result is valid only once the construction thread has ended.
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ASSERT_EQ(DecoderLoadResult, 1) << "bit-deinterleave library of the mode";
  c.constructed = 1;
  ringPosition = 0;
  announced = 0;
}

std::vector<uint8_t> DecodeFixture::Feed(const SymbolStream& stream, int first, int count, int numberShift) {
  ChanDecBlock& c = g_handle.hChD;
  std::vector<uint8_t> delivered;
  uint8_t out[CHAN_DEC_OUTPUT_BYTES];
  const int positions = CHAN_DEC_SLOTS * g_handoff.nSymPerSlot;
  for (int n = first; n < first + count && n < stream.Symbols(); ++n) {
    const int pos = ringPosition;
    ringPosition = (ringPosition + 1) % positions;
    // The first symbol starts hpPuncturePeriod soft bits into the ring, and after the last
    // position the writing begins again at the front.
    int8_t* p = g_ring + (size_t)pos * (size_t)c.softBitsPerSymbol + c.hpPuncturePeriod;
    EXPECT_EQ(c.softBitsPerSymbol, stream.SoftBitsPerSymbol());
    memcpy(p, stream.Symbol(n), (size_t)stream.SoftBitsPerSymbol());
    const int number = n + numberShift;
    // A frame has 68 symbols and a superframe 4 frames, so number 70 is symbol 2 of frame 1.
    ChanDecDecodeCpu(p, out, &c, number % 68, (number / 68) % 4);
    EXPECT_LE(c.outputCount, CHAN_DEC_MAX_PACKETS_PER_SYMBOL);
    delivered.insert(delivered.end(), out, out + (size_t)c.outputCount * 188);
    announced++;
  }
  return delivered;
}
