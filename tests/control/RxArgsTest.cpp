// The command line of the ovnrx test host.
#include <gtest/gtest.h>

#include <vector>

#include "RxArgs.h"

namespace {

// Puts the program name in front, as in a real argv. The words are taken by value, so the
// insertion leaves the caller's list alone, and the error text is dropped.
bool Parse(std::vector<const char*> words, RxArgs* args) {
  words.insert(words.begin(), "ovnrx");
  std::string error;
  return ParseRxArgs((int)words.size(), const_cast<char**>(words.data()), args, &error);
}

}  // namespace

// The options may come in any order. Packets is 0 when not given, and an explicit 0 is refused
// below, so 0 can only mean that the option is absent.
TEST(OvnrxArgs, AcceptsTheDocumentedOptionsWithDefaults) {
  RxArgs a;
  ASSERT_TRUE(Parse({"--freq", "506"}, &a));
  EXPECT_EQ(a.freqMHz, 506.0f);
  EXPECT_EQ(a.bwMHz, 8);
  EXPECT_EQ(a.seconds, 10);
  EXPECT_TRUE(a.out.empty());
  RxArgs b;
  ASSERT_TRUE(Parse({"--bw", "7", "--freq", "474.166", "--seconds", "3", "--out", "x.ts", "--lib", "k.dll"}, &b));
  EXPECT_EQ(b.freqMHz, 474.166f);
  EXPECT_EQ(b.bwMHz, 7);
  EXPECT_EQ(b.seconds, 3);
  EXPECT_EQ(b.out, "x.ts");
  EXPECT_EQ(b.lib, "k.dll");
  EXPECT_EQ(b.packets, 0);
  RxArgs c;
  ASSERT_TRUE(Parse({"--freq", "506", "--packets", "250000"}, &c));
  EXPECT_EQ(c.packets, 250000);
}

TEST(OvnrxArgs, RefusesMissingOrMalformedValues) {
  // The frequency is the one option that must be there. The bandwidth 4294967304 is 2^32 + 8 and
  // would turn into a valid 8 if it were cut to 32 bits before the check.
  const std::vector<std::vector<const char*>> bad = {
      {},
      {"--bw", "8"},
      {"--freq"},
      {"--freq", "abc"},
      {"--freq", "nan"},
      {"--freq", "506", "--seconds", "1.5"},
      {"--freq", "506", "--seconds", "0"},
      {"--freq", "506", "--bw", "-8"},
      {"--freq", "506", "--seconds", "1e12"},
      {"--freq", "506", "--bw", "4294967304"},
      {"--freq", "506", "--verbose", "1"},
      {"--freq", "506", "--packets", "0"},
      {"--freq", "506", "--packets", "12.5"},
  };
  for (const auto& words : bad) {
    RxArgs a;
    EXPECT_FALSE(Parse(words, &a)) << (words.empty() ? "(none)" : words[0]);
  }
}
