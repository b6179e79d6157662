// The vector operations on a small fixture against their element-wise definitions.
#include "vecops.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {
// No element of kB or kG is zero, so the divisions below are defined. kA covers several quadrants
// and a purely imaginary value, which matters for the phase.
const vfc32 kA[4] = {{1, 2}, {-3, 0.5f}, {0, -1}, {4, 4}};
const vfc32 kB[4] = {{2, -1}, {1, 1}, {-2, 3}, {0.5f, 0}};
// Five elements leave one over after a group of four. 7 and -7 tie in magnitude but not in sign.
const float kF[5] = {3, -7, 2, 7, -1};
const float kG[5] = {1, 2, -4, 0.5f, 8};

void ExpectComplexNear(vfc32 got, vfc32 want) {
  EXPECT_NEAR(got.real(), want.real(), 1e-5f);
  EXPECT_NEAR(got.imag(), want.imag(), 1e-5f);
}
}  // namespace

TEST(VecOps, ComplexElementWiseOperations) {
  vfc32 out[4];
  ASSERT_EQ(vfAdd_32fc(kA, kB, out, 4), VF_OK);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], kA[i] + kB[i]);
  vfSub_32fc(kA, kB, out, 4);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], kA[i] - kB[i]);
  vfMul_32fc(kA, kB, out, 4);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], kA[i] * kB[i]);
  vfDiv_32fc(kA, kB, out, 4);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], kA[i] / kB[i]);
  vfConj_32fc(kA, out, 4);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], std::conj(kA[i]));
  // Multiplying by i turns each value a quarter circle: (1, 2) becomes (-2, 1).
  vfMulC_32fc(kA, vfc32(0, 1), out, 4);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], kA[i] * vfc32(0, 1));
  // Just the first four entries of kF are used; the first result is 3 x (1, 2) = (3, 6).
  vfMul_32fc32f(kA, kF, out, 4);
  for (int i = 0; i < 4; i++) ExpectComplexNear(out[i], kA[i] * kF[i]);
  // For (1, 2) the power is 5 and the magnitude its root, about 2.236; std::norm is the squared
  // modulus.
  float mag[4], pow[4], ph[4];
  vfMagnitude_32fc(kA, mag, 4);
  vfPowerSpectr_32fc(kA, pow, 4);
  vfPhase_32fc(kA, ph, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(mag[i], std::abs(kA[i]), 1e-5f);
    EXPECT_NEAR(pow[i], std::norm(kA[i]), 1e-5f);
    EXPECT_NEAR(ph[i], std::arg(kA[i]), 1e-6f);
  }
}

TEST(VecOps, ReductionsAndNorms) {
  vfc32 c;
  vfDotProd_32fc(kA, kB, 4, &c);
  ExpectComplexNear(c, kA[0] * kB[0] + kA[1] * kB[1] + kA[2] * kB[2] + kA[3] * kB[3]);
  // Here the second operand is conjugated: the first pair gives (0, 5) instead of the (4, 3) of
  // the plain product.
  vfDotProdConj_32fc(kA, kB, 4, &c);
  vfc32 want(0, 0);
  for (int i = 0; i < 4; i++) want += kA[i] * std::conj(kB[i]);
  ExpectComplexNear(c, want);
  vfSum_32fc(kA, 4, &c);
  ExpectComplexNear(c, vfc32(2, 5.5f));
  float r;
  // Starting at -1, which is no valid index, shows that the function wrote its result.
  int index = -1;
  vfDotProd_32f(kF, kG, 5, &r);
  EXPECT_FLOAT_EQ(r, 3 - 14 - 8 + 3.5f - 8);
  vfSum_32f(kF, 5, &r);
  EXPECT_FLOAT_EQ(r, 4);
  vfMax_32f(kF, 5, &r);
  EXPECT_FLOAT_EQ(r, 7);
  // The maximum respects sign, so the zero-based index is 3, where 7 stands, and not 1, where -7
  // does.
  vfMaxIndx_32f(kF, 5, &r, &index);
  EXPECT_EQ(index, 3);
  vfNorm_L1_32f(kF, 5, &r);
  EXPECT_FLOAT_EQ(r, 20);
  // The squares add up to 9 + 49 + 4 + 49 + 1 = 112.
  vfNorm_L2_32f(kF, 5, &r);
  EXPECT_FLOAT_EQ(r, std::sqrt(112.0f));
  vfNorm_Inf_32f(kF, 5, &r);
  EXPECT_FLOAT_EQ(r, 7);
  vfNorm_L2_32fc(kA, 4, &r);
  EXPECT_NEAR(r, std::sqrt(5 + 9.25f + 1 + 32), 1e-5f);
}

TEST(VecOps, RealOperationsThresholdsRampsAndConversion) {
  float out[5];
  vfAdd_32f(kF, kG, out, 5);
  EXPECT_FLOAT_EQ(out[1], -5);
  vfSub_32f(kF, kG, out, 5);
  // The second operand is subtracted from the first: 2 - (-4) = 6.
  EXPECT_FLOAT_EQ(out[2], 6);
  vfMul_32f(kF, kG, out, 5);
  EXPECT_FLOAT_EQ(out[3], 3.5f);
  vfDiv_32f(kF, kG, out, 5);
  EXPECT_FLOAT_EQ(out[4], -0.125f);
  vfMulC_32f(kF, -2, out, 5);
  EXPECT_FLOAT_EQ(out[0], -6);
  // Values below the limit are replaced by it, so -7 and -1 become 0.
  vfThreshold_LT_32f(kF, out, 5, 0);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{3, 0, 2, 7, 0}));
  // The mirror case: 3 and 7 drop to 2.5, while -7 stays.
  vfThreshold_GT_32f(kF, out, 5, 2.5f);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{2.5f, -7, 2, 2.5f, -1}));
  // Element i is 1 + 0.5 x i, so the fifth is 3.
  vfRamp_32f(out, 5, 1, 0.5f);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{1, 1.5f, 2, 2.5f, 3}));
  // Both ends of the 16-bit range fit a float exactly, so the unscaled results can be compared
  // without tolerance.
  const int16_t s[5] = {-32768, -1, 0, 1, 32767};
  vfConvert_16s32f(s, out, 5);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{-32768, -1, 0, 1, 32767}));
}

TEST(VecOps, RefuseNullPointersAndEmptyCounts) {
  float out[4];
  float r;
  EXPECT_EQ(vfAdd_32f(nullptr, kG, out, 4), VF_ERR_NULL);
  // Zero and negative counts are both refused as size errors, not treated as empty work.
  EXPECT_EQ(vfAdd_32f(kF, kG, out, 0), VF_ERR_SIZE);
  EXPECT_EQ(vfSum_32f(kF, 5, nullptr), VF_ERR_NULL);
  EXPECT_EQ(vfMax_32f(kF, 0, &r), VF_ERR_SIZE);
  EXPECT_EQ(vfRamp_32f(out, -1, 0, 1), VF_ERR_SIZE);
}
