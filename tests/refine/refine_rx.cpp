/*
 * Performs a reception in a fixed order: empty the log folder, write the settings, receive, then
 * read the coarse logs back and delete them. Emptying it on both sides of the run keeps an earlier
 * run's lines out of the result. The source stream and its file are built once, on first use, and
 * the error check measures a reception against that same stream.
 */
#include "refine_rx.h"

#include <windows.h>

#include <fstream>

#include "OvnIni.h"
#include "OvnUtil.h"
#include "coded_stream.h"
#include "tool_runner.h"

namespace {

// The lines of every coarse log file in folder, which the files are then removed from.
std::vector<std::string> TakeCoarseLogs(const std::string& folder) {
  // The result stays empty when the folder holds no coarse log or does not exist.
  std::vector<std::string> lines;
  WIN32_FIND_DATAA d;
  HANDLE f = FindFirstFileA((folder + "\\DVBT_Coarse*").c_str(), &d);
  if (f == INVALID_HANDLE_VALUE) return lines;
  do {
    const std::string path = folder + "\\" + d.cFileName;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    // Windows refuses to delete a file that this stream still holds open, and its lines would then
    // turn up again in the next run's log.
    in.close();
    DeleteFileA(path.c_str());
  } while (FindNextFileA(f, &d));
  FindClose(f);
  return lines;
}

}  // namespace

bool RefinedReception::ErrorFree(long long packets) const {
  // A transport stream packet is 188 bytes long, so the quotient is the number of packets in the
  // source.
  return rx.exitCode == 0 && rx.total >= (size_t)packets && EveryPacketInOrder(rx, RefineSource().size() / 188);
}

std::string RefinedReception::Line(const std::string& fragment) const {
  for (const std::string& l : log)
    if (l.find(fragment) != std::string::npos) return l;
  return "";
}

std::vector<std::string> RefinedReception::Lines(const std::string& fragment) const {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.find(fragment) != std::string::npos) out.push_back(l);
  return out;
}

std::string RefinedReception::Describe() const {
  return "ovnrx exit " + std::to_string(rx.exitCode) + ", matched " + std::to_string(rx.matched) + " of " +
         std::to_string(rx.total) + " in " + std::to_string(rx.runs.size()) + " runs, " + std::to_string(rx.flagged) +
         " flagged, " + std::to_string(rx.unmatched) + " unmatched, " + std::to_string(log.size()) + " log lines";
}

const std::vector<uint8_t>& RefineSource() {
  static const std::vector<uint8_t> ts = TestPackets(6000, 21);
  return ts;
}

const std::string& RefineSourcePath() {
  static const std::string path = WriteTemp("refine_source.ts", RefineSource().data(), RefineSource().size());
  return path;
}

RefinedReception ReceiveRefined(const std::string& scene, long long packets, int refinementsOff,
                                const std::string& rxOptions) {
  const std::string folder = TempPath("refine_logs");
  CreateDirectoryA(folder.c_str(), nullptr);
  TakeCoarseLogs(folder);
  RefinedReception r;
  {
    // The settings object lives through the whole reception and is destroyed before the logs are
    // read.
    DemodSettings settings;
    settings.Set(OVN_INI_SECTION_LOG, "Dir", folder);
    settings.Set(OVN_INI_SECTION_LOG, "Coarse", "1");
    // Each switch is written either way, as "1" or "0", from its own bit of refinementsOff.
    settings.Set("Refinements Off Sect", "WindowScanOff", refinementsOff & OVN_REFINE_SCAN_OFF ? "1" : "0");
    settings.Set("Refinements Off Sect", "CciSuppressionOff", refinementsOff & OVN_REFINE_CCI_OFF ? "1" : "0");
    settings.Set("Refinements Off Sect", "LnaDecisionsOff", refinementsOff & OVN_REFINE_LNA_OFF ? "1" : "0");
    r.rx = Receive(scene, RefineSourcePath(), packets, rxOptions);
  }
  r.log = TakeCoarseLogs(folder);
  return r;
}
