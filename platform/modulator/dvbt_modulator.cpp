/*
 * Turns packets into OFDM symbols, one per NextSymbol call. BuildCells asks FillBits for a
 * symbol's worth of coded bits, and FillBits pulls bytes through dispersal, Reed-Solomon, outer
 * interleaver and inner coder, calling NextPacket whenever a packet is used up. The bits are
 * interleaved, mapped and placed between pilots and TPS, and NextSymbol transforms the cells and
 * adds the guard. Coder and interleaver state and leftover bits carry over between calls, so
 * symbols must be produced in order.
 */
#include "dvbt_modulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <stdexcept>

#include "carrier_map.h"
#include "dvbt_interleavers.h"
#include "energy_dispersal.h"
#include "inner_coder.h"
#include "outer_interleaver.h"
#include "qam_mapper.h"
#include "reed_solomon.h"
#include "tps.h"
#include "vecfft.h"

namespace {

constexpr int kSymbolsPerFrame = 68;
constexpr float kPilotBoost = 4.0f / 3.0f;

// Returns its argument so that it can run inside the initialiser of params, the first member,
// before any other member is built from the values.
const DvbtModParams& Checked(const DvbtModParams& p) {
  if (p.fftSize != 2048 && p.fftSize != 8192) throw std::invalid_argument("fftSize must be 2048 or 8192");
  if (p.bitsPerCell != 2 && p.bitsPerCell != 4 && p.bitsPerCell != 6)
    throw std::invalid_argument("bitsPerCell must be 2, 4 or 6");
  if (p.codeRate < 0 || p.codeRate > 4) throw std::invalid_argument("codeRate must be 0..4");
  if (p.guardDiv != 4 && p.guardDiv != 8 && p.guardDiv != 16 && p.guardDiv != 32)
    throw std::invalid_argument("guardDiv must be 4, 8, 16 or 32");
  if (p.bandwidthMHz < 6 || p.bandwidthMHz > 8) throw std::invalid_argument("bandwidthMHz must be 6, 7 or 8");
  if (p.cellId < 0 || p.cellId > 0xFFFF) throw std::invalid_argument("cellId must be 0..65535");
  return p;
}

}  // namespace

struct DvbtModulator::Impl {
  Impl(const DvbtModParams& p, DvbtPacketSource src)
      : params(Checked(p)),
        source(std::move(src)),
        map(p.fftSize),
        coder(p.codeRate),
        mapper(p.bitsPerCell),
        symbolH(DvbtSymbolInterleaverH(p.fftSize)),
        fft(vfFftCreate(p.fftSize == 2048 ? 11 : 13, VF_FFT_NODIV)) {
    // The destructor does not run when a constructor throws, but here there is no transform to
    // free.
    if (!fft) throw std::bad_alloc();
  }
  ~Impl() { vfFftFree(fft); }

  // Tops up the coded bit stream from the packet source until it holds at least n bits, the
  // unused rest of the last top-up first.
  void FillBits(size_t n) {
    // Moving the leftover to the front keeps the buffer from growing with each symbol. At most 15
    // bits are left over, since the loop below stops with the first byte that reaches n.
    std::copy(bits.begin() + static_cast<std::ptrdiff_t>(bitPos), bits.begin() + static_cast<std::ptrdiff_t>(bitEnd),
              bits.begin());
    bitEnd -= bitPos;
    bitPos = 0;
    if (bits.size() < n + 16) bits.resize(n + 16);  // one byte codes to at most 16 bits
    // The last byte starts at n - 1 at the latest and adds up to 16 bits, so it ends within the n
    // + 16 reserved above.
    while (bitEnd < n) {
      if (packetPos == 204) NextPacket();
      bitEnd += coder.PushByte(outer.Push(packet[packetPos++]), bits.data() + bitEnd);
    }
  }

  // Prepares the next 204 bytes. Once the source has returned false it is not called again, and
  // null packets (PID 0x1FFF) take over. Dispersal must come before the parity, which covers the
  // randomised bytes and the rewritten sync byte.
  void NextPacket() {
    if (sourceOpen && !source(packet)) sourceOpen = false;
    if (!sourceOpen) {
      packet[0] = 0x47, packet[1] = 0x1F, packet[2] = 0xFF, packet[3] = 0x10;
      for (int i = 4; i < 188; ++i) packet[i] = 0xFF;
    }
    dispersal.Apply(packet);
    ReedSolomonEncode(packet, packet + 188);
    packetPos = 0;
  }

  // Fills one complex value per carrier for the current symbol. Carriers that get neither data,
  // pilot nor TPS do not occur, because the map hands out as data all that the other two leave
  // free.
  void BuildCells(std::vector<std::complex<float>>& cells) {
    const int l = symbol % kSymbolsPerFrame;
    const int nmax = map.DataCells();
    const int v = params.bitsPerCell;

    // Data: bit interleaver blocks, then the symbol interleaver.
    FillBits(static_cast<size_t>(nmax) * v);
    words.resize(nmax);
    interleaved.resize(nmax);
    for (int b = 0; b < nmax / kDvbtBitBlock; ++b)
      DvbtBitInterleaveBlock(v, &bits[bitPos + static_cast<size_t>(b) * kDvbtBitBlock * v],
                             &words[static_cast<size_t>(b) * kDvbtBitBlock]);
    // Kept for CodedBits, because the next FillBits overwrites this part of the buffer.
    coded.assign(bits.begin() + static_cast<std::ptrdiff_t>(bitPos),
                 bits.begin() + static_cast<std::ptrdiff_t>(bitPos + static_cast<size_t>(nmax) * v));
    bitPos += static_cast<size_t>(nmax) * v;
    DvbtSymbolInterleave(symbolH, symbol % 2 == 1, words.data(), interleaved.data());

    cells.assign(map.Kmax() + 1, std::complex<float>());
    const std::vector<int>& data = map.DataCarriers(l);
    for (int q = 0; q < nmax; ++q) cells[data[q]] = mapper.Map(interleaved[q]);

    // Bit 0 of w_k gives +4/3 and bit 1 gives -4/3. A carrier that is both scattered and continual
    // gets the same value twice.
    for (int k = l % 4 * 3; k <= map.Kmax(); k += 12) cells[k] = kPilotBoost * (1.0f - 2.0f * map.W(k));
    for (int k : map.ContinualPilots()) cells[k] = kPilotBoost * (1.0f - 2.0f * map.W(k));

    // TPS: differential BPSK, referenced to w_k in the first symbol of each frame.
    if (l == 0) {
      // Symbol 137, for example, is l = 1 of frame 2. The frame number wraps after four, the
      // length of a superframe.
      const int frame = (symbol / kSymbolsPerFrame) % 4;
      tps = TpsBits({frame, params.bitsPerCell, params.codeRate, params.guardDiv, params.fftSize, params.cellId});
      tpsState.resize(map.TpsCarriers().size());
      for (size_t i = 0; i < tpsState.size(); ++i) tpsState[i] = 1.0f - 2.0f * map.W(map.TpsCarriers()[i]);
    } else if (tps[l]) {
      // A 1 bit flips the phase of all TPS carriers against the previous symbol, and a 0 bit
      // repeats it.
      for (float& s : tpsState) s = -s;
    }
    for (size_t i = 0; i < tpsState.size(); ++i) cells[map.TpsCarriers()[i]] = tpsState[i];
  }

  // Members are initialised in this order: params must come first because it validates, and
  // sourceOpen must follow source because it tests it.
  DvbtModParams params;
  DvbtPacketSource source;
  bool sourceOpen = static_cast<bool>(source);  // no source: null packets from the start
  CarrierMap map;
  EnergyDispersal dispersal;
  OuterInterleaver outer;
  InnerCoder coder;
  QamMapper mapper;
  std::vector<int> symbolH;
  uint8_t packet[204] = {};
  // Starts at the end of a packet, so the first byte needed fetches one.
  int packetPos = 204;
  std::vector<uint8_t> bits;
  size_t bitPos = 0, bitEnd = 0;
  std::vector<uint8_t> coded, words, interleaved;
  std::array<uint8_t, 68> tps{};
  std::vector<float> tpsState;
  long long symbol = 0;
  VfFftSpec* fft;
  std::vector<std::complex<float>> cells, spectrum;
};

DvbtModulator::DvbtModulator(const DvbtModParams& params, DvbtPacketSource source)
    : impl_(std::make_unique<Impl>(params, std::move(source))) {}

DvbtModulator::~DvbtModulator() = default;

// The reference stays valid for the modulator's lifetime, but NextSymbol replaces the contents.
const std::vector<uint8_t>& DvbtModulator::CodedBits() const { return impl_->coded; }

size_t DvbtModulator::SymbolLength() const {
  const int n = impl_->params.fftSize;
  return static_cast<size_t>(n + n / impl_->params.guardDiv);
}

double DvbtModulator::SampleRate() const { return 64e6 / 7.0 * impl_->params.bandwidthMHz / 8.0; }

void DvbtModulator::NextSymbol(std::vector<std::complex<float>>& out) {
  Impl& m = *impl_;
  m.BuildCells(m.cells);
  const int n = m.params.fftSize;
  const int kc = m.map.Kmax() / 2;
  const float scale = 1.0f / std::sqrt(static_cast<float>(n));
  m.spectrum.assign(n, std::complex<float>());
  // Puts the centre carrier in bin 0 and wraps the lower half to the top: in 2K, carrier 0 goes to
  // bin 1196, 852 to bin 0 and 1704 to bin 852. The bins between stay zero.
  for (int k = 0; k <= m.map.Kmax(); ++k) m.spectrum[(k - kc + n) % n] = m.cells[k] * scale;
  vfFftInv(m.fft, m.spectrum.data(), m.spectrum.data());
  const int guard = n / m.params.guardDiv;
  // The guard is a copy of the symbol's tail, sent first: 2K with guardDiv 4 gives 512 + 2048
  // samples.
  out.insert(out.end(), m.spectrum.end() - guard, m.spectrum.end());
  out.insert(out.end(), m.spectrum.begin(), m.spectrum.end());
  ++m.symbol;
}
