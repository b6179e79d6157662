// The broadcast scene: channels on air, interferers, spurs and the device's own behaviour, as read
// from the scene INI file.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simtuner {

struct EchoConfig {
  double delayUs = 0, gainDb = 0, phaseDeg = 0, dopplerHz = 0;
};

struct ChannelConfig {
  std::string name;
  double freqHz = 0;
  int bandwidthMHz = 8;
  double levelDbm = -50;
  bool tsSource = false;  // else an IQ file
  std::string file;       // resolved
  bool loop = true;
  // Transmission parameters of a TS source.
  int fftSize = 8192, bitsPerCell = 6, codeRate = 1, guardDiv = 32, cellId = 0;
  bool hasCn = false;
  double cnDb = 0;
  double cfoHz = 0, sroPpm = 0;
  std::vector<EchoConfig> echoes;
  std::vector<std::pair<double, double>> steps;  // stream time in s, level change in dB
  double fadeHz = 0, fadeDb = 0;
};

struct AtvConfig {
  std::string name;
  bool ntsc = false;
  double freqHz = 0;  // centre of the channel it occupies
  int bandwidthMHz = 8;
  double levelDbm = -60;  // vision carrier
  double colourDb = -16, soundDb = -13, secondSoundDb = -20;
};

struct SpurConfig {
  std::string name;
  int source = 1;  // 1: 24 MHz reference, 2: sampling clock
  int refn = 0;    // 0: the harmonic nearest the LO harmonic
  int lon = 1;
  double levelDbm = -90;  // referred to the antenna input
  bool mirrored = false;
};

struct SceneConfig {
  bool paced = false;
  double speed = 1.0;
  uint64_t seed = 1;
  double xtalPpm = 0;
  double latencyMs = 1.0;
  std::string deviceName = "Ovn7100Device";
  uint32_t revision = 0x300;
  double firmwareMs = 0;
  double arrivalS = 0;
  double removalAtS = -1;  // stream seconds; negative: never
  double absentS = 3;      // wall-clock seconds the device stays away
  double dcI = 0, dcQ = 0, dcCalResidual = 0.1;
  double iqGainDb = 0, iqPhaseDeg = 0;
  bool thermalNoise = true;
  double iip3Dbm = NAN;  // input intercept of the front end; NaN: a linear front end
  double gainEchoStopS = -1;
  std::vector<std::pair<uint64_t, uint64_t>> drops;         // packet index, packets dropped
  std::vector<std::pair<uint64_t, uint64_t>> counterJumps;  // packet index, counter jump
  uint32_t queuePackets = 4096;
  uint32_t statusWord = 0;
  uint8_t fnAddr = 1;
  uint32_t counterStart = 0;
  std::vector<ChannelConfig> channels;
  std::vector<AtvConfig> atvs;
  std::vector<SpurConfig> spurs;
};

// Folder of a file path, and a path resolved against it unless absolute (a leading slash or
// backslash, or a drive letter as in "Z:/...").
std::string FolderOf(const std::string& path);
std::string ResolvePath(const std::string& path, const std::string& folder);

// Reads a scene from its text; relative file names are resolved against sceneFolder. Unknown
// sections or keys and malformed values are errors, described in *error.
bool ParseScene(const std::string& text, const std::string& sceneFolder, SceneConfig* scene,
                std::string* error);

}  // namespace simtuner
