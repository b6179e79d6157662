/*
 * Runs the receiver tool on a scene, compares what it wrote with the source, and turns the printed
 * text of both tools into counts a test can check. Receive does this in one call and deletes its
 * temporary files; EveryPacketInOrder then judges the parsed runs. DemodSettings keeps the old
 * settings file while a test changes it and puts it back when destroyed, so it must outlive the
 * runs that depend on it.
 */
#include "receive_run.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <sstream>

#include "OvnUtil.h"
#include "tool_runner.h"

namespace {

int CountLines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  std::string l;
  int n = 0;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // The event must be the whole line or be followed by a space, so a longer word that merely
    // begins with it is not counted.
    n += l == line || l.rfind(line + " ", 0) == 0;
  }
  return n;
}

void ParseCompare(const std::string& out, Reception* r) {
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    size_t a, b, c, d, e;
    if (sscanf(l.c_str(), "matched %zu of %zu received in %zu runs (%zu flagged, %zu unmatched)", &a, &b, &c, &d, &e) ==
        5) {
      r->matched = a, r->total = b, r->flagged = d, r->unmatched = e;
    } else if (sscanf(l.c_str(), "run %zu: source %zu, %zu packets, %zu matched", &a, &b, &c, &d) == 4) {
      r->runs.push_back(RunOfSource{b, c, d});
    }
  }
}

}  // namespace

std::string WriteTemp(const std::string& name, const void* data, size_t size) {
  const std::string path = TempPath(name);
  WriteFileBytes(path, data, size);
  return path;
}

Reception Receive(const std::string& sceneText, const std::string& sourcePath, long long packets,
                  const std::string& rxOptions) {
  std::string text = sceneText;
  for (size_t p; (p = text.find("SOURCE")) != std::string::npos;) text.replace(p, 6, sourcePath);
  const std::string scene = WriteTemp("scene.ini", text.data(), text.size());
  const std::string received = TempPath("received.ts");
  SetEnvironmentVariableA("OVN_TUNER_SCENE", scene.c_str());
  Reception r;
  const ToolResult rx =
      RunTool("ovnrx.exe --freq 506 --seconds 120 --packets " + std::to_string(packets) + " --out " + received +
              (rxOptions.empty() ? "" : " " + rxOptions));
  r.exitCode = rx.exitCode;
  r.out = rx.out;
  r.acquired = CountLines(rx.out, "SIGNAL_ACQUIRED");
  r.lost = CountLines(rx.out, "SIGNAL_LOST");
  r.notFound = CountLines(rx.out, "SIGNAL_NOT_FOUND");
  const ToolResult cmp = RunTool("tscmp.exe --loop " + sourcePath + " " + received);
  r.compareExit = cmp.exitCode;
  ParseCompare(cmp.out, &r);
  DeleteFileA(scene.c_str());
  DeleteFileA(received.c_str());
  return r;
}

bool EveryPacketInOrder(const Reception& r, size_t sourcePackets) {
  if (r.flagged || r.unmatched || r.runs.empty() || r.matched != r.total) return false;
  // The source is looped, so each run after the first must start at packet 0 and each but the last
  // must reach the source's end. With 1000 source packets, runs 200+800, 0+1000 and 0+300 pass; a
  // first run of 200+700 ends at 900 and fails.
  for (size_t k = 0; k < r.runs.size(); ++k) {
    if (k > 0 && r.runs[k].firstSource != 0) return false;
    if (k + 1 < r.runs.size() && r.runs[k].firstSource + r.runs[k].packets != sourcePackets) return false;
  }
  return true;
}

DemodSettings::DemodSettings() {
  // The settings file the demodulator library reads: its install key comes from its own resources.
  HMODULE library = LoadLibraryExA("Kestreldem.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  OvnSetResourceModule(library);
  char path[OVN_PATH_CHARS];
  OvnGetIniFilePath(DEMOD_STANDARD_DVBT, path, sizeof path, IDS_INSTALL_REG_KEY);
  // Reset before the library is freed, so that no unloaded module stays registered.
  OvnSetResourceModule(nullptr);
  if (library) FreeLibrary(library);
  path_ = path;
  existed_ = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  if (existed_) saved_ = ReadFileBytes(path_);
  const std::string folder = path_.substr(0, path_.find_last_of("\\/"));
  // Starting at index 3 skips a drive root: for C:\A\B this loop creates C:\A, and the call after
  // it creates the last folder.
  for (size_t p = folder.find_first_of("\\/", 3); p != std::string::npos; p = folder.find_first_of("\\/", p + 1))
    CreateDirectoryA(folder.substr(0, p).c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
}

void DemodSettings::Set(const char* section, const char* key, const std::string& value) {
  WritePrivateProfileStringA(section, key, value.c_str(), path_.c_str());
}

DemodSettings::~DemodSettings() {
  if (existed_)
    WriteFileBytes(path_, saved_.data(), saved_.size());
  else
    DeleteFileA(path_.c_str());
}
