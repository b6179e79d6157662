/*
 * Turns the text of a scene INI file into a SceneConfig and refuses sections, keys or values it
 * does not understand. ParseScene splits the text into sections and picks a parser for each by the
 * section's name; that parser pulls its keys through a Reader, which leaves the default in place
 * for an absent key and records each key asked for. A parser ends with Done, which reports keys
 * nobody asked for, so an accepted key must be read before it. The first error stops the parse
 * with a message in *error.
 */
#include "sim_scene.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "sim_ini.h"

namespace simtuner {
namespace {

// Reads typed values from one section and remembers which keys were used.
class Reader {
 public:
  Reader(const IniSection& s, std::string* error) : s_(s), error_(error) {}

  // The whole value has to be consumed: 12.5 passes, while 12.5dB and an empty value fail. An
  // absent key counts as success and leaves *v alone, so the caller's default survives; the other
  // typed readers do the same.
  bool Double(const char* key, double* v) {
    const std::string* t = Find(key);
    if (!t) return true;
    char* end = nullptr;
    double d = std::strtod(t->c_str(), &end);
    if (end == t->c_str() || *end) return Fail(key, "a number");
    *v = d;
    return true;
  }
  template <typename T>
  bool Int(const char* key, T* v) {
    const std::string* t = Find(key);
    if (!t) return true;
    char* end = nullptr;
    // Base 0 takes the notation from the prefix, so 0x300 is 768, and a leading zero means octal:
    // 010 reads as 8.
    long long n = std::strtoll(t->c_str(), &end, 0);
    if (end == t->c_str() || *end) return Fail(key, "an integer");
    *v = T(n);
    return true;
  }
  bool Bool(const char* key, bool* v) {
    const std::string* t = Find(key);
    if (!t) return true;
    std::string l = ToLower(*t);
    if (l == "1" || l == "on" || l == "yes" || l == "true") *v = true;
    else if (l == "0" || l == "off" || l == "no" || l == "false") *v = false;
    else return Fail(key, "on or off");
    return true;
  }
  bool String(const char* key, std::string* v) {
    const std::string* t = Find(key);
    if (t) *v = *t;
    return true;
  }
  // One of the given words; *index receives its position.
  bool Choice(const char* key, const std::vector<std::string>& words, int* index) {
    const std::string* t = Find(key);
    if (!t) return true;
    // Only the value is lowered, so the words must be passed in lower case. On a mismatch they are
    // joined for the message, as in "expected 2k|8k".
    std::string l = ToLower(*t);
    for (size_t k = 0; k < words.size(); ++k)
      if (l == words[k]) {
        *index = int(k);
        return true;
      }
    std::string all;
    for (const auto& w : words) all += (all.empty() ? "" : "|") + w;
    return Fail(key, all.c_str());
  }
  // A list "a:b, c:d" of pairs of numbers.
  bool Pairs(const char* key, std::vector<std::pair<double, double>>* out) {
    const std::string* t = Find(key);
    if (!t) return true;
    std::stringstream ss(*t);
    std::string item;
    while (std::getline(ss, item, ',')) {
      char* end = nullptr;
      // strtod skips blanks before a number, but the colon has to follow the first number
      // directly. "10:3, 20:-6" splits into "10:3" and " 20:-6" and gives (10, 3) and (20, -6).
      double a = std::strtod(item.c_str(), &end);
      if (end == item.c_str() || *end != ':') return Fail(key, "a list of a:b pairs");
      const char* second = end + 1;
      double b = std::strtod(second, &end);
      while (*end == ' ' || *end == '\t') ++end;
      if (end == second || *end) return Fail(key, "a list of a:b pairs");
      out->push_back({a, b});
    }
    return true;
  }
  // Comma-separated numbers.
  bool Numbers(const std::string& key, std::vector<double>* out) {
    const std::string* t = Find(key.c_str());
    if (!t) return true;
    std::stringstream ss(*t);
    std::string item;
    while (std::getline(ss, item, ',')) {
      char* end = nullptr;
      double d = std::strtod(item.c_str(), &end);
      while (*end == ' ' || *end == '\t') ++end;
      // An empty item between two commas fails here, while an empty value yields no items and
      // succeeds.
      if (end == item.c_str() || *end) return Fail(key.c_str(), "comma-separated numbers");
      out->push_back(d);
    }
    return true;
  }
  // Asks without marking the key as used, so the key still has to be read before Done.
  bool Has(const char* key) const { return s_.values.count(key) != 0; }
  // Every key of the section was understood.
  bool Done() {
    for (const auto& kv : s_.values)
      if (!used_.count(kv.first)) {
        *error_ = "[" + s_.name + "]: unknown key '" + kv.first + "'";
        return false;
      }
    return true;
  }
  bool Fail(const char* key, const char* what) {
    *error_ = "[" + s_.name + "] " + key + ": expected " + what;
    return false;
  }

 private:
  // Marks the key as used even when the section lacks it, which does no harm because Done walks
  // only the keys present.
  const std::string* Find(const char* key) {
    used_.insert(key);
    auto it = s_.values.find(key);
    return it == s_.values.end() ? nullptr : &it->second;
  }
  const IniSection& s_;
  std::string* error_;
  std::set<std::string> used_;
};

// Only s is lowered, so prefix must already be in lower case.
bool StartsWith(const std::string& s, const char* prefix) {
  return ToLower(s).rfind(prefix, 0) == 0;
}

bool ParseGlobal(Reader& r, SceneConfig* sc) {
  int pacing = sc->paced ? 1 : 0;
  std::vector<std::pair<double, double>> drops, jumps;
  // The chain stops at the first bad value, which keeps its message from being overwritten. The
  // keys after it stay unmarked, so Done may run only once ok holds.
  bool ok = r.Choice("pacing", {"fast", "realtime"}, &pacing) && r.Double("speed", &sc->speed) &&
            r.Int("seed", &sc->seed) && r.Double("xtal_ppm", &sc->xtalPpm) &&
            r.Double("latency_ms", &sc->latencyMs) && r.String("device_name", &sc->deviceName) &&
            r.Int("revision", &sc->revision) && r.Double("firmware_ms", &sc->firmwareMs) &&
            r.Double("arrival_s", &sc->arrivalS) && r.Double("removal_at_s", &sc->removalAtS) &&
            r.Double("absent_s", &sc->absentS) && r.Double("dc_i", &sc->dcI) &&
            r.Double("dc_q", &sc->dcQ) && r.Double("dc_cal_residual", &sc->dcCalResidual) &&
            r.Double("iq_gain_db", &sc->iqGainDb) && r.Double("iq_phase_deg", &sc->iqPhaseDeg) &&
            r.Bool("thermal_noise", &sc->thermalNoise) && r.Double("iip3_dbm", &sc->iip3Dbm) &&
            r.Double("gain_echo_stop_s", &sc->gainEchoStopS) && r.Pairs("drop", &drops) &&
            r.Pairs("counter_jump", &jumps) && r.Int("queue_packets", &sc->queuePackets) &&
            r.Int("status_word", &sc->statusWord) && r.Int("fn_addr", &sc->fnAddr) &&
            r.Int("counter_start", &sc->counterStart);
  if (!ok) return false;
  sc->paced = pacing == 1;
  // Indices and counts arrive as doubles and lose any fraction. They are appended, so a second
  // scene section adds to the lists of the first.
  for (auto& d : drops) sc->drops.push_back({uint64_t(d.first), uint64_t(d.second)});
  for (auto& j : jumps) sc->counterJumps.push_back({uint64_t(j.first), uint64_t(j.second)});
  if (sc->speed <= 0) return r.Fail("speed", "a positive factor");
  if (sc->queuePackets < 1) return r.Fail("queue_packets", "at least 1");
  if (sc->latencyMs < 0) return r.Fail("latency_ms", "a time of 0 or more");
  return r.Done();
}

bool ParseBandwidth(Reader& r, int* bw) {
  if (!r.Int("bandwidth_mhz", bw)) return false;
  if (*bw != 6 && *bw != 7 && *bw != 8) return r.Fail("bandwidth_mhz", "6, 7 or 8");
  return true;
}

bool ParseChannel(Reader& r, const std::string& folder, ChannelConfig* ch) {
  double mhz = 0;
  // Positions in the word lists below; these starting values mean iq, 8k, 64qam, 2/3 and 1/32, in
  // line with the defaults of ChannelConfig.
  int source = 0, mode = 1, cons = 2, rate = 1, guard = 0;
  std::string file;
  std::vector<std::pair<double, double>> steps;
  if (!r.Has("freq_mhz")) return r.Fail("freq_mhz", "the channel's centre frequency");
  bool ok = r.Double("freq_mhz", &mhz) && ParseBandwidth(r, &ch->bandwidthMHz) &&
            r.Double("level_dbm", &ch->levelDbm) && r.Choice("source", {"iq", "ts"}, &source) &&
            r.String("file", &file) && r.Bool("loop", &ch->loop) &&
            r.Choice("mode", {"2k", "8k"}, &mode) &&
            r.Choice("const", {"qpsk", "16qam", "64qam"}, &cons) &&
            r.Choice("rate", {"1/2", "2/3", "3/4", "5/6", "7/8"}, &rate) &&
            r.Choice("guard", {"1/32", "1/16", "1/8", "1/4"}, &guard) &&
            r.Int("cell_id", &ch->cellId) && r.Double("cfo_hz", &ch->cfoHz) &&
            r.Double("sro_ppm", &ch->sroPpm) && r.Pairs("steps", &steps) &&
            r.Double("fade_hz", &ch->fadeHz) && r.Double("fade_db", &ch->fadeDb);
  if (!ok) return false;
  // hasCn keeps a given 0 dB apart from no cn_db at all.
  if (r.Has("cn_db")) {
    ch->hasCn = true;
    if (!r.Double("cn_db", &ch->cnDb)) return false;
  }
  // Gaps in the numbering are allowed: echo1 and echo3 without echo2 give two entries. echo9 is
  // not asked for and so ends as an unknown key.
  for (int k = 1; k <= 8; ++k) {
    std::vector<double> e;
    std::string key = "echo" + std::to_string(k);
    if (!r.Numbers(key, &e)) return false;
    if (e.empty()) continue;
    if (e.size() < 3 || e.size() > 4 || e[0] < 0)
      return r.Fail(key.c_str(), "delay_us, gain_db, phase_deg[, doppler_hz] with a delay >= 0");
    ch->echoes.push_back({e[0], e[1], e[2], e.size() > 3 ? e[3] : 0.0});
  }
  // Checked before ResolvePath, which would turn an empty name into the folder itself.
  if (file.empty()) return r.Fail("file", "the source file");
  ch->freqHz = mhz * 1e6;
  ch->tsSource = source == 1;
  ch->file = ResolvePath(file, folder);
  ch->fftSize = mode == 0 ? 2048 : 8192;
  // List positions become values: 16qam at position 1 gives 4 bits, and for the guard 1/8 at
  // position 2 gives 32 >> 2 = 8. The code rate stays a position, so 3/4 is kept as 2.
  ch->bitsPerCell = 2 * (cons + 1);
  ch->codeRate = rate;
  ch->guardDiv = 32 >> guard;
  ch->steps = steps;
  return r.Done();
}

bool ParseAtv(Reader& r, AtvConfig* atv) {
  double mhz = 0;
  int standard = 0;
  if (!r.Has("freq_mhz")) return r.Fail("freq_mhz", "the centre of the channel it occupies");
  bool ok = r.Choice("standard", {"pal", "ntsc"}, &standard) && r.Double("freq_mhz", &mhz) &&
            ParseBandwidth(r, &atv->bandwidthMHz) && r.Double("level_dbm", &atv->levelDbm) &&
            r.Double("colour_db", &atv->colourDb) && r.Double("sound_db", &atv->soundDb) &&
            r.Double("second_sound_db", &atv->secondSoundDb);
  if (!ok) return false;
  atv->ntsc = standard == 1;
  atv->freqHz = mhz * 1e6;
  return r.Done();
}

bool ParseSpur(Reader& r, SpurConfig* spur) {
  int source = 0;
  bool ok = r.Choice("source", {"ref", "fs"}, &source) && r.Int("refn", &spur->refn) &&
            r.Int("lon", &spur->lon) && r.Double("level_dbm", &spur->levelDbm) &&
            r.Bool("mirrored", &spur->mirrored);
  if (!ok) return false;
  // Shifts the word's position to the numbering of SpurConfig: ref becomes 1 and fs becomes 2.
  spur->source = source + 1;
  if (spur->lon < 1) return r.Fail("lon", "a harmonic number of 1 or more");
  return r.Done();
}

}  // namespace

// A path without a separator lies in the current folder, hence ".". For "/a.ini" the result is
// empty, and ResolvePath then still makes "/x.iq" from "x.iq".
std::string FolderOf(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? "." : path.substr(0, p);
}

std::string ResolvePath(const std::string& path, const std::string& folder) {
  bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                    (path.size() > 1 && path[1] == ':'));
  return absolute ? path : folder + "/" + path;
}

bool ParseScene(const std::string& text, const std::string& sceneFolder, SceneConfig* scene,
                std::string* error) {
  std::string iniError;
  std::vector<IniSection> sections = ParseIni(text, &iniError);
  if (!iniError.empty()) {
    *error = iniError;
    return false;
  }
  // Built up locally and moved out only at the end, so a failed parse leaves *scene as the caller
  // had it.
  SceneConfig sc;
  for (const IniSection& s : sections) {
    Reader r(s, error);
    bool ok;
    if (ToLower(s.name) == "scene") {
      ok = ParseGlobal(r, &sc);
    } else if (StartsWith(s.name, "channel")) {
      sc.channels.emplace_back();
      sc.channels.back().name = s.name;
      ok = ParseChannel(r, sceneFolder, &sc.channels.back());
    } else if (StartsWith(s.name, "atv")) {
      sc.atvs.emplace_back();
      sc.atvs.back().name = s.name;
      ok = ParseAtv(r, &sc.atvs.back());
    } else if (StartsWith(s.name, "spur")) {
      sc.spurs.emplace_back();
      sc.spurs.back().name = s.name;
      ok = ParseSpur(r, &sc.spurs.back());
    } else {
      *error = "unknown section [" + s.name + "]";
      ok = false;
    }
    if (!ok) return false;
  }
  *scene = std::move(sc);
  return true;
}

}  // namespace simtuner
