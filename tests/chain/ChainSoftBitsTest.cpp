// The soft bits that leave the chain against the coded bits the transmitter sent: a transmitter of
// our own, fed the scene's transport stream, gives the coded bits of every symbol on the air; each
// symbol the chain hands to the decoder is found among them by its frame position and its place
// in the stream.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "ChainRig.h"
#include "dvbt_modulator.h"

using namespace chain_rig;

namespace {

// The transmitter's coded bits, symbol by symbol from the stream's start, one bit per bit.
class SentBits {
 public:
  SentBits(const DvbtModParams& p, const std::string& tsPath) : mod_(p, [this](uint8_t* pkt) { return Packet(pkt); }) {
    std::ifstream in(tsPath, std::ios::binary);
    ts_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<uint8_t>& Symbol(long long k) {
    while ((long long)bits_.size() <= k) {
      std::vector<std::complex<float>> out;
      mod_.NextSymbol(out);
      bits_.push_back(mod_.CodedBits());
    }
    return bits_[(size_t)k];
  }
  long long Made() const { return (long long)bits_.size(); }

 private:
  bool Packet(uint8_t* pkt) {
    if (ts_.size() < 188) return false;
    if (next_ + 188 > ts_.size()) next_ = 0;  // the scene loops its file
    std::copy(ts_.begin() + next_, ts_.begin() + next_ + 188, pkt);
    next_ += 188;
    return true;
  }
  std::vector<char> ts_;
  size_t next_ = 0;
  DvbtModulator mod_;
  std::vector<std::vector<uint8_t>> bits_;
};

struct Count {
  long long errors = 0, zeros = 0, bits = 0;
  // A zero has no sign: a hard decision on it is right half the time.
  double Rate() const { return bits ? (errors + 0.5 * zeros) / bits : 1.0; }
};

// Sign errors and zeros of a symbol's soft bits against the bits sent.
Count Compare(const int8_t* soft, const std::vector<uint8_t>& sent) {
  Count c;
  for (size_t t = 0; t < sent.size(); ++t) {
    c.zeros += soft[t] == 0;
    c.errors += soft[t] != 0 && (soft[t] > 0) != (sent[t] == 0);
  }
  c.bits = (long long)sent.size();
  return c;
}

double QamBer(int bits, double esn0) {
  auto Q = [](double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); };
  const double m = std::pow(2.0, bits / 2);
  return 2.0 * (1.0 - 1.0 / m) / (bits / 2) * Q(std::sqrt(3.0 * esn0 / (m * m - 1.0)));
}

}  // namespace

TEST(ChainSoftBits, SignsAreTheCodedBitsSentAtTheRateOfTheCn) {
  for (double cn : {30.0, 14.0}) {
    SentBits sent({8192, 4, 0, 8, 8, 0}, OVN_SHARED_DIR "/media/test_one_24128k.ts");
    const int L = 8192 + 1024;
    long long delta = -1;  // stream symbol of a record = its position / L + delta
    Count total;
    double sinr = 0.0;
    int symbols = 0;
    const std::string scene =
        TsScene("8k", "16qam", "1/2", "1/8", "cn_db = " + std::to_string(cn) + "\n", "thermal_noise = off\n");
    const Outcome o = Tune(scene, 506.0f, 8,
                           [&](const SymbolView& v) {
                             const ChdThreadParamT* r = v.record;
                             if (!r || r->OfdmState < OFDM_DECODING || r->OfdmState > OFDM_DEGRADED) return false;
                             const long long at = r->t0 / L;
                             auto congruent = [r](long long k) {
                               return k >= 0 && k % 68 == r->symbol && (k / 68) % 4 == r->frame;
                             };
                             long long k = -1;
                             if (delta < 0) {
                               // the first: the best agreeing symbol of the right frame position
                               double best = 1.0;
                               for (long long c = r->symbol + 68LL * r->frame; c <= at + 8; c += 272) {
                                 const double rate = Compare(r->pSoftBits, sent.Symbol(c)).Rate();
                                 if (rate < best) best = rate, k = c;
                               }
                               if (k < 0 || best > 0.3) return false;
                               delta = k - at;
                             } else {
                               for (long long c = at + delta - 2; c <= at + delta + 2 && k < 0; ++c)
                                 if (congruent(c)) k = c;
                               if (k < 0) return false;
                             }
                             const Count c = Compare(r->pSoftBits, sent.Symbol(k));
                             total.errors += c.errors;
                             total.zeros += c.zeros;
                             total.bits += c.bits;
                             sinr += std::pow(10.0, r->sinrDb / 10.0);
                             return ++symbols >= 400;
                           },
                           120000);
    ASSERT_GE(o.firstDecoding, 0) << cn;
    ASSERT_GE(symbols, 400) << cn << ": symbols matched";
    if (cn > 20) {
      EXPECT_LT(total.Rate(), 1e-3) << cn;  // only the outermost carriers' estimate can err
    } else {
      const double expected = QamBer(4, sinr / symbols);
      EXPECT_GT(total.Rate(), expected / 2) << cn;
      EXPECT_LT(total.Rate(), expected * 2) << cn;
    }
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  Shutdown();
  return r;
}
