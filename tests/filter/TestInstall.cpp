/*
 * Sets up what the filter finds when it looks for its demodulator: registry values, a folder per
 * broadcast type with a library in it, and the script named by an environment variable. The script
 * part is the base class, so script and journal names exist before any library is copied.
 * Afterwards the journal file is read afresh by each query and split into lines, from which the
 * counts and the call list are drawn.
 */
#include "TestInstall.h"

#include <stdio.h>

#include "TestGraph.h"

namespace {

const wchar_t kFilterKey[] = L"SOFTWARE\\Brackwell\\bwxQ5bda";

void SetFilterValue(const wchar_t* name, const wchar_t* value) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFilterKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  if (value) {
    // The size is in bytes and includes the closing null: "abc" takes 8.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, name);
  }
  RegCloseKey(key);
}

std::wstring TestFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // Keeps the trailing backslash, so a file name can be appended directly.
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

}  // namespace

void SetInstallDir(const wchar_t* value) { SetFilterValue(L"Install_Dir", value); }

DemodScript::DemodScript() : m_script(TempFilePath(L"demod_script")), m_journal(TempFilePath(L"demod_journal")) {
  // An empty script still names the journal, so calls are recorded with the default answers.
  Script("");
}

DemodScript::~DemodScript() {
  SetEnvironmentVariableW(L"OVN_SCRIPTED_DEMOD", nullptr);
  DeleteFileW(m_script.c_str());
  DeleteFileW(m_journal.c_str());
}

TestInstall::TestInstall(const wchar_t* libraryFile) {
  CreateDirectoryW(Folder(), nullptr);
  Install(L"DVBT", L"Kestreldem.dll", libraryFile);
  Install(L"ISDBT", L"Kestreldem2.dll", libraryFile);
  Install(L"ISDBT_1seg", L"Kestreldem3.dll", libraryFile);
  Install(L"ATSC", L"Kestreldem4.dll", libraryFile);
  SetInstallDir(Folder());
  // Clears a type left by an earlier test, so each install starts without one.
  SetDemodType(nullptr);
}

TestInstall::~TestInstall() {
  SetInstallDir(nullptr);
  SetDemodType(nullptr);
}

void TestInstall::SetDemodType(const wchar_t* text) { SetFilterValue(L"Demod_Type", text); }

void TestInstall::Install(const wchar_t* subfolder, const wchar_t* file, const wchar_t* from) {
  std::wstring dir = std::wstring(Folder()) + L"\\" + subfolder;
  CreateDirectoryW(dir.c_str(), nullptr);
  // FALSE lets the copy replace a library that is already there.
  CopyFileW((TestFolder() + from).c_str(), (dir + L"\\" + file).c_str(), FALSE);
}

void TestInstall::InstallLibraries(const wchar_t* subfolder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((TestFolder() + L"*.dll").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    Install(subfolder, found.cFileName, found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void DemodScript::Script(const std::string& lines) {
  std::string journal(m_journal.begin(), m_journal.end());
  std::string text = "[Script]\njournal = " + journal + "\n" + lines + "\n";
  FILE* f = _wfopen(m_script.c_str(), L"wb");
  if (f) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  // The demodulator only appends, so old lines would otherwise mix with the new script's. It reads
  // most keys at initialisation but the status keys at each START, so a script written later
  // changes just those answers until the next initialisation.
  DeleteFileW(m_journal.c_str());
  SetEnvironmentVariableW(L"OVN_SCRIPTED_DEMOD", m_script.c_str());
}

std::vector<std::pair<unsigned long, std::string>> DemodScript::TimedJournal() const {
  std::vector<std::pair<unsigned long, std::string>> lines;
  std::string text = ReadWholeFile(m_journal);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t space = line.find(' ');
    // "1234 init run=1" becomes 1234 and "init run=1"; a line without a space is dropped.
    if (space != std::string::npos) lines.emplace_back(strtoul(line.c_str(), nullptr, 10), line.substr(space + 1));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> DemodScript::Journal() const {
  std::vector<std::string> lines;
  for (auto& timed : TimedJournal()) lines.push_back(timed.second);
  return lines;
}

std::vector<std::string> DemodScript::Calls() const {
  std::vector<std::string> calls;
  for (const std::string& line : Journal()) {
    if (line.rfind("init", 0) == 0) {
      // The run number grows with each initialisation in the process, so it is cut to keep
      // expected lists fixed; "init refused" stays whole.
      calls.push_back(line.rfind("init run=", 0) == 0 ? "init" : line);
    } else if (line == "uninit" || line.rfind("set_channel", 0) == 0 || line.rfind("control", 0) == 0) {
      calls.push_back(line);
    }
  }
  return calls;
}

int DemodScript::Count(const std::string& line) const {
  int n = 0;
  for (const std::string& l : Journal()) n += l == line;
  return n;
}

int DemodScript::CountStartingWith(const std::string& prefix) const {
  int n = 0;
  // A line shorter than the prefix does not match; an empty prefix counts every line.
  for (const std::string& l : Journal()) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}
