// TPS: the BCH decoder on corrupted words and the frame decoder on bit streams from any start.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <random>
#include <vector>

#include "symbol/TpsBch.h"
#include "symbol/TpsDecode.h"
#include "tps.h"

namespace {

struct GfTables {
  GfTables() {
    HMODULE m = LoadLibraryA("tbl003");
    auto getPtr = m ? reinterpret_cast<void (*)(void**, void**)>(GetProcAddress(m, "getPtr")) : nullptr;
    void *a = nullptr, *b = nullptr;
    if (getPtr) getPtr(&a, &b);
    add = static_cast<const uint8_t*>(a);
    mul = static_cast<const uint8_t*>(b);
  }
  const uint8_t* add = nullptr;
  const uint8_t* mul = nullptr;
};

const GfTables& Gf() {
  static GfTables t;
  return t;
}

typedef std::array<uint8_t, 68> Word;

Word Standard(int frame, int bitsPerCell = 6, int rate = 1, int guardDiv = 32, int fft = 8192) {
  return TpsBits({frame, bitsPerCell, rate, guardDiv, fft, 0x1234});
}

// A word with s25..s39 replaced (15 bits, s25 first) and its parity rebuilt.
Word WithParams(Word w, unsigned params15) {
  for (int i = 0; i < 15; ++i) w[25 + i] = (params15 >> (14 - i)) & 1;
  const std::array<uint8_t, 14> p = TpsBchParity(&w[1]);
  for (int i = 0; i < 14; ++i) w[54 + i] = p[i];
  return w;
}

unsigned ParamsOf(const Word& w) {
  unsigned v = 0;
  for (int i = 25; i < 40; ++i) v = (v << 1) | w[i];
  return v;
}

// The 127-bit codeword of s1..s67.
std::vector<uint8_t> Codeword(const Word& w) {
  std::vector<uint8_t> c(TPS_BCH_LENGTH, 0);
  for (int j = 0; j < 67; ++j) c[TPS_BCH_SHORTENED + j] = w[j + 1];
  return c;
}

int Decode(const std::vector<uint8_t>& c, std::vector<uint8_t>* out) {
  out->assign(TPS_BCH_INFO, 0);
  int result = 99;
  tpsBchDecode(c.data(), Gf().add, Gf().mul, &result, out->data());
  return result;
}

// The differential bits of the TPS carriers, symbol by symbol: s_l for l >= 1, and at l = 0 the
// phase step back to the reference, the parity of the previous frame's s1..s67.
class TpsAir {
 public:
  explicit TpsAir(std::vector<Word> frames) : frames_(std::move(frames)) {}
  uint8_t Next(int* frame, int* symbol) {
    const int f = static_cast<int>(n_ / 68 % frames_.size()), l = static_cast<int>(n_ % 68);
    uint8_t bit;
    if (l > 0) {
      bit = frames_[f][l];
    } else {
      const Word& prev = frames_[(f + frames_.size() - 1) % frames_.size()];
      bit = 0;
      for (int i = 1; i < 68; ++i) bit ^= prev[i];
    }
    *frame = f % 4;
    *symbol = l;
    ++n_;
    return bit;
  }
  void Skip(int n) {
    int f, l;
    while (n-- > 0) Next(&f, &l);
  }

 private:
  std::vector<Word> frames_;
  long long n_ = 0;
};

TpsState Fresh() {
  TpsState t{};
  tpsReset(&t);
  t.tableAdd = Gf().add;
  t.tableMul = Gf().mul;
  return t;
}

std::vector<Word> Superframe(int bitsPerCell = 6, int rate = 1, int guardDiv = 32, int fft = 8192) {
  std::vector<Word> f;
  for (int i = 0; i < 4; ++i) f.push_back(Standard(i, bitsPerCell, rate, guardDiv, fft));
  return f;
}

}  // namespace

TEST(TpsBch, CorrectsUpToTwoErrorsAnywhereInTheWord) {
  ASSERT_NE(Gf().add, nullptr) << "tbl003 not loaded";
  const Word w = Standard(1);
  const std::vector<uint8_t> clean = Codeword(w);
  std::vector<uint8_t> out;
  ASSERT_EQ(Decode(clean, &out), TPS_BCH_CLEAN);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), clean.begin()));
  for (int a = TPS_BCH_SHORTENED; a < TPS_BCH_LENGTH; ++a) {
    for (int b = a; b < TPS_BCH_LENGTH; b += 7) {  // b == a: one error
      std::vector<uint8_t> c = clean;
      c[a] ^= 1;
      if (b != a) c[b] ^= 1;
      ASSERT_EQ(Decode(c, &out), TPS_BCH_CORRECTED) << a << " " << b;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), clean.begin())) << a << " " << b;
    }
  }
}

// Three or more errors are beyond the code: the decoder either says so or lands on another
// codeword within two bits of what it received, never on a word that is no codeword at all.
TEST(TpsBch, ThreeOrMoreErrorsFailOrGiveATrueCodeword) {
  std::mt19937 rng(7);
  const std::vector<uint8_t> clean = Codeword(Standard(2, 4, 3, 8, 2048));
  for (int errors : {3, 4, 5, 9}) {
    int failed = 0;
    for (int trial = 0; trial < 3000; ++trial) {
      std::vector<uint8_t> c = clean;
      for (int e = 0; e < errors;) {
        int j = TPS_BCH_SHORTENED + static_cast<int>(rng() % 67);
        if (c[j] != clean[j]) continue;
        c[j] ^= 1;
        ++e;
      }
      std::vector<uint8_t> out;
      const int result = Decode(c, &out);
      if (result == TPS_BCH_FAILED) {
        ++failed;
        continue;
      }
      ASSERT_TRUE(result == TPS_BCH_CORRECTED || result == TPS_BCH_CLEAN);  // clean: another codeword
      const std::array<uint8_t, 14> parity = TpsBchParity(&out[TPS_BCH_SHORTENED]);
      int distance = 0;
      for (int j = TPS_BCH_SHORTENED; j < TPS_BCH_INFO; ++j) distance += out[j] != c[j];
      for (int i = 0; i < 14; ++i) distance += parity[i] != c[TPS_BCH_INFO + i];
      ASSERT_LE(distance, 2) << errors << " errors, trial " << trial;
    }
    EXPECT_GT(failed, 3000 / 2) << errors;  // most patterns land nowhere near a codeword
  }
}

TEST(TpsBch, RootsInTheShortenedZerosAreAFailure) {
  // Two errors in the leading zeros cannot have been sent: the decoder finds them and refuses.
  std::vector<uint8_t> c = Codeword(Standard(0));
  c[5] ^= 1;
  c[40] ^= 1;
  std::vector<uint8_t> out;
  EXPECT_EQ(Decode(c, &out), TPS_BCH_FAILED);
}

// Locks from any start symbol; position and frame number then follow the air symbol by symbol.
TEST(TpsDecode, LocksFromAnyStartSymbolWithTheRightFrameNumbering) {
  for (int start = 0; start < 4 * 68; start += 5) {
    TpsAir air(Superframe());
    air.Skip(start);
    TpsState t = Fresh();
    int lockedAt = -1, frame = 0, symbol = 0;
    for (int n = 0; n < 4 * 68 && lockedAt < 0; ++n) {
      tpsDecode(&t, nullptr, air.Next(&frame, &symbol));
      if (t.state == TPS_NEW_PARAMETERS) lockedAt = n;
    }
    ASSERT_GE(lockedAt, 0) << "start " << start;
    EXPECT_LE(lockedAt, 2 * 68) << "start " << start;
    EXPECT_EQ(symbol, 67);
    EXPECT_EQ(t.position, 67);
    EXPECT_EQ(t.frameNumber, frame);
    EXPECT_EQ(t.constellation, TPS_64QAM);
    EXPECT_EQ(t.hpRate, TPS_RATE_2_3);
    EXPECT_EQ(t.hierarchy, 0);
    EXPECT_EQ(t.guard, TPS_GUARD_1_32);
    EXPECT_EQ(t.mode, 1);
    EXPECT_EQ(t.lengthClass, 0);
    EXPECT_EQ(t.cellId, frame % 2 ? 0x34 : 0x12);
    for (int n = 0; n < 3 * 68; ++n) {
      tpsDecode(&t, nullptr, air.Next(&frame, &symbol));
      ASSERT_EQ(t.state, TPS_LOCKED);
      ASSERT_EQ(t.position, symbol);
      // exactly s1..s67 collected per frame: s0 is dropped
      ASSERT_EQ(t.bitCount, symbol == 0 ? 0 : symbol % 67 == 0 ? 0 : symbol);
    }
  }
}

TEST(TpsDecode, EveryModeConstellationRateAndGuardIsParsed) {
  struct Case {
    int fft, bits, rate, guardDiv, constellation, guard;
  } cases[] = {{2048, 2, 0, 4, TPS_QPSK, TPS_GUARD_1_4},   {2048, 4, 4, 16, TPS_16QAM, TPS_GUARD_1_16},
               {8192, 6, 3, 8, TPS_64QAM, TPS_GUARD_1_8},  {8192, 2, 2, 32, TPS_QPSK, TPS_GUARD_1_32},
               {2048, 6, 1, 32, TPS_64QAM, TPS_GUARD_1_32}};
  for (const Case& c : cases) {
    TpsAir air(Superframe(c.bits, c.rate, c.guardDiv, c.fft));
    air.Skip(30);
    TpsState t = Fresh();
    int f, l;
    for (int n = 0; n < 3 * 68 && t.state != TPS_NEW_PARAMETERS; ++n) tpsDecode(&t, nullptr, air.Next(&f, &l));
    ASSERT_EQ(t.state, TPS_NEW_PARAMETERS);
    EXPECT_EQ(t.mode, c.fft == 8192 ? 1 : 0);
    EXPECT_EQ(t.constellation, c.constellation);
    EXPECT_EQ(t.hpRate, c.rate);
    EXPECT_EQ(t.guard, c.guard);
  }
}

// Sync words with bit errors, a corrected word and rejected words.
TEST(TpsDecode, SyncToleranceCorrectionAndRejection) {
  struct Case {
    const char* what;
    std::vector<int> flipped;  // s indices flipped in the first complete frame (frame 1: sync B)
    unsigned params;           // 0: as sent
    bool locksOnFirstWord;
  } cases[] = {
      {"two errors in sync B", {3, 9}, 0, true},
      {"three errors in sync B", {3, 9, 12}, 0, false},
      {"one error in s20", {20}, 0, true},
      {"reserved mode 2", {}, 0x2, false},
      {"reserved constellation 3", {}, 0x6000 | 0x8, false},
  };
  for (const Case& c : cases) {
    std::vector<Word> frames = Superframe();
    Word& first = frames[1];
    if (c.params) first = WithParams(first, (ParamsOf(first) & ~0x3u & ~0x6000u) | c.params);
    for (int s : c.flipped) first[s] ^= 1;
    TpsAir air(frames);
    air.Skip(68);  // start exactly at s0 of frame 1
    TpsState t = Fresh();
    int f, l;
    for (int n = 0; n < 68; ++n) tpsDecode(&t, nullptr, air.Next(&f, &l));
    EXPECT_EQ(t.state == TPS_NEW_PARAMETERS, c.locksOnFirstWord) << c.what << " state " << t.state;
    if (c.locksOnFirstWord) {
      EXPECT_EQ(t.constellation, TPS_64QAM) << c.what;
      EXPECT_EQ(t.lengthClass, 0) << c.what;
      EXPECT_EQ(t.frameNumber, 1) << c.what;
    }
    // Whatever happened to the first word, the decoder finds the next clean one.
    for (int n = 0; n < 2 * 68 && t.state < TPS_NEW_PARAMETERS; ++n) tpsDecode(&t, nullptr, air.Next(&f, &l));
    EXPECT_EQ(t.state, TPS_NEW_PARAMETERS) << c.what;
  }
}

// After lock: a single odd frame is ignored, a change seen twice becomes the candidate and is
// adopted at the next frame numbered 3 that repeats it.
TEST(TpsDecode, ChangeIsConfirmedThenAdoptedAtTheEndOfASuperframe) {
  std::vector<Word> frames = Superframe(6, 1);
  std::vector<Word> changed = Superframe(4, 2);  // 16-QAM 3/4
  std::vector<Word> air;
  for (int i = 0; i < 4; ++i) air.push_back(frames[i]);  // superframe 0: lock
  Word odd = frames[1];
  odd[26] ^= 1;  // a single frame with one flipped parameter bit (uncorrected parity)
  air.push_back(frames[0]);
  air.push_back(odd);
  air.push_back(frames[2]);
  air.push_back(frames[3]);
  for (int i = 0; i < 8; ++i) air.push_back(changed[i % 4]);
  TpsAir stream(air);
  TpsState t = Fresh();
  int f, l;
  long long n = 0;
  for (; t.state != TPS_NEW_PARAMETERS; ++n) tpsDecode(&t, nullptr, stream.Next(&f, &l));
  ASSERT_LE(n, 4 * 68);
  int maxMismatch = 0, adoptions = 0, adoptedFrame = -1;
  for (; n < (long long)air.size() * 68; ++n) {
    tpsDecode(&t, nullptr, stream.Next(&f, &l));
    if (n < 8 * 68) maxMismatch = std::max(maxMismatch, t.mismatchFrames);
    if (t.state == TPS_NEW_PARAMETERS) {
      ++adoptions;
      adoptedFrame = static_cast<int>(n / 68);
    }
  }
  EXPECT_EQ(maxMismatch, 1);
  EXPECT_EQ(adoptions, 1);
  EXPECT_EQ(adoptedFrame, 11);  // the first frame numbered 3 after two changed frames
  EXPECT_EQ(t.constellation, TPS_16QAM);
  EXPECT_EQ(t.hpRate, TPS_RATE_3_4);
  EXPECT_EQ(t.frameNumber, 3);
}

TEST(TpsDecode, LowPriorityRateIsIgnoredWithoutHierarchy) {
  Word w = Standard(0);
  int invalid = 0, changed = 0;
  TpsState t = Fresh();
  t.lpRate = 4;
  Word lpReserved = w;
  lpReserved[33] = lpReserved[34] = lpReserved[35] = 1;  // LP rate 7: reserved, but unused
  tpsParse(&t, &lpReserved[1], &invalid, &changed);
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(t.lpRate, 4);
  TpsState r{};
  t.guard = 0;
  t.mode = 1;
  tpsCompare(&t, &r, &lpReserved[1], &invalid, &changed);
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(changed, 0);
  // A hierarchical word reads its LP rate.
  Word hier = WithParams(w, (ParamsOf(w) & ~(7u << 10)) | (1u << 10));
  tpsParse(&t, &hier[1], &invalid, &changed);
  EXPECT_EQ(t.hierarchy, 1);
  EXPECT_EQ(t.lpRate, 1);
  EXPECT_EQ(changed, 1);
}
