#include "DemodLibrary.h"

#include "TestFiles.h"

DemodLibrary::DemodLibrary(const char* scene) {
  // Read by the library's run-time library when it loads.
  SetEnvironmentVariableA("OVN_TUNER_SCENE", PeripheryScene(scene).c_str());
  module_ = LoadLibraryA("Kestreldem.dll");
}

DemodLibrary::~DemodLibrary() {
  if (demod_) {
    demod_->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
    uninit_();
  }
  if (module_) FreeLibrary(module_);
}

DemodInterface* DemodLibrary::Init(StatusCallback status, AVdataCallback data) {
  if (!module_) return nullptr;
  auto init = reinterpret_cast<OvnDemodInitFn>(GetProcAddress(module_, "OvnDemodInit"));
  uninit_ = reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(module_, "OvnDemodUninit"));
  if (!init || !uninit_ || !(demod_ = init(nullptr))) return nullptr;
  demod_->OvnDemodRegisterStatusCallback(status);
  demod_->OvnDemodRegisterDataCallback(data);
  return demod_;
}

void DemodLibrary::Tune(float freqMHz) {
  DemodChannelParams channel = {freqMHz, 8, 0, 0, {0, 0, 0}};
  demod_->OvnDemodSetChannel(&channel);
  demod_->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
}
