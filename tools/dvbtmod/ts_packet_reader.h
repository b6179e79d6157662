// Reads 188-byte transport stream packets from a file, checking each sync byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TsPacketReader {
 public:
  explicit TsPacketReader(const std::string& path);
  ~TsPacketReader();
  TsPacketReader(const TsPacketReader&) = delete;
  TsPacketReader& operator=(const TsPacketReader&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  // Reads the next packet; false at the end of the file or on a fault (see Error()).
  bool Next(uint8_t* pkt);
  const std::string& Error() const { return error_; }

 private:
  FILE* file_;
  std::string error_;
  long long count_ = 0;
};
