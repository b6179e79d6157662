// The install folder the capture filter loads its demodulator from, set up for a test: the
// registry's Install_Dir (and Demod_Type), the scripted demodulator copied in as the broadcast
// types' libraries, and its script and journal.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The scripted demodulator's script and journal for this process.
class DemodScript {
 public:
  DemodScript();
  ~DemodScript();
  DemodScript(const DemodScript&) = delete;
  DemodScript& operator=(const DemodScript&) = delete;

  // Writes the scripted demodulator's script (key = value lines) and points the process at it;
  // the journal starts empty.
  void Script(const std::string& lines);
  // The journal's lines without their time stamps.
  std::vector<std::string> Journal() const;
  // The journal lines with their time stamps (milliseconds).
  std::vector<std::pair<unsigned long, std::string>> TimedJournal() const;
  // The calls that change what the demodulator does: init, uninit, set_channel, control (an
  // initialisation's run number left out).
  std::vector<std::string> Calls() const;
  int Count(const std::string& line) const;
  int CountStartingWith(const std::string& prefix) const;
  std::wstring ScriptPath() const { return m_script; }

 private:
  std::wstring m_script;
  std::wstring m_journal;
};

class TestInstall : public DemodScript {
 public:
  // Copies libraryFile (from the test's folder) in as every broadcast type's demodulator.
  explicit TestInstall(const wchar_t* libraryFile = L"ScriptedDemod.dll");
  // Takes Install_Dir and Demod_Type out of the registry again.
  ~TestInstall();

  static const wchar_t* Folder() { return L"C:\\ovnfilter"; }
  // Demod_Type (null removes it).
  void SetDemodType(const wchar_t* text);
  // Replaces one library file of a subfolder (e.g. "DVBT", "Kestreldem.dll") with a file of the test folder.
  void Install(const wchar_t* subfolder, const wchar_t* file, const wchar_t* from);
  // Copies every library of the test folder into the subfolder (the libraries a demodulator loads).
  void InstallLibraries(const wchar_t* subfolder);
};

// Sets the registry value Install_Dir under the filter's key (null removes it).
void SetInstallDir(const wchar_t* value);
