/*
 * Steps through the file one packet per Next call; the first fault is kept as text and blocks all
 * further reads.
 */
#include "ts_packet_reader.h"

TsPacketReader::TsPacketReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
  if (!file_) error_ = "cannot open " + path;
}

TsPacketReader::~TsPacketReader() {
  if (file_) std::fclose(file_);
}

bool TsPacketReader::Next(uint8_t* pkt) {
  if (!file_ || !error_.empty()) return false;
  const size_t got = std::fread(pkt, 1, 188, file_);
  if (got == 0) return false;
  if (got != 188) {
    error_ = "truncated packet at the end of the stream (" + std::to_string(got) + " bytes)";
    return false;
  }
  if (pkt[0] != 0x47) {
    // count_ holds the packets accepted so far, so it is the zero-based index of the bad one.
    error_ = "no sync byte at packet " + std::to_string(count_) + ": not a 188-byte transport stream";
    return false;
  }
  ++count_;
  return true;
}
