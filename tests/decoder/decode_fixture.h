// A decoder block built for a mode as the decoder thread builds it, fed symbol by symbol through
// the soft-bit ring, and the check of what it delivers against the source packets.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DemodHandle.h"
#include "symbol_stream.h"

// What was delivered, compared with the source in order from the first delivered packet on.
struct Delivery {
  int delivered = 0;     // packets out
  int firstSource = -1;  // source index of the first one
  int matched = 0;       // equal to the source, in order
  int flagged = 0;       // carrying the transport-error indicator
  int wrong = 0;         // neither equal nor flagged
};

// Compares delivered packets with the source ts; a flagged packet may differ, an unflagged one must
// be the next source packet.
Delivery CompareWithSource(const std::vector<uint8_t>& source, const std::vector<uint8_t>& out);

// What the OFDM set-up and the TPS tell the decoder about a mode (guard 1/32, 8 MHz).
void TuneFor(DemodHandle* h, StreamMode mode);

class DecodeFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void TearDown() override;

  // Builds the decoder for a mode (guard 1/32) and waits for its tables.
  void Build(StreamMode mode, int adaptive = 0, int traceback = 0);
  // Decodes symbols first .. first + count - 1 of stream, announced with their own symbol and frame
  // numbers plus numberShift symbols, placed in the ring from ring symbol position ringPosition on.
  // Returns the delivered packets.
  std::vector<uint8_t> Feed(const SymbolStream& stream, int first, int count, int numberShift = 0);

  ChanDecBlock& chd();
  int ringPosition = 0;
  long long announced = 0;  // symbols announced so far, for the symbol numbers
};
