/*
 * Drives the demodulator library through its exported functions and records what its callbacks
 * deliver. Init passes the client itself as the context, and OnStatus and OnData cast it back to
 * append statuses and check packet numbers. The callbacks and the reading methods share one lock,
 * so a test can poll with WaitFor while data arrives. Init must succeed before Start, which uses
 * the interface block directly.
 */
#include "LinkClient.h"

#include <string.h>

#include "LinkHarness.h"
#include "LinkPackets.h"

namespace {

void OnStatus(uint32_t status, float* value, void* ctx) {
  LibraryClient* c = static_cast<LibraryClient*>(ctx);
  Status s{status, 0, 0.0f};
  memcpy(&s.code, value, 4);
  memcpy(&s.freq, value, 4);
  {
    std::lock_guard<std::mutex> g(c->lock);
    c->statuses.push_back(s);
  }
  // The delay runs outside the lock, so tests can read the statuses meanwhile. The end time is
  // stored before inCallback drops, so whoever sees false can already read it.
  if (c->statusDelayMs) {
    c->inCallback = true;
    Sleep(c->statusDelayMs);
    c->callbackEnded = GetTickCount();
    c->inCallback = false;
  }
}

void OnData(const char* data, size_t length, size_t, void* ctx, uint32_t) {
  LibraryClient* c = static_cast<LibraryClient*>(ctx);
  std::lock_guard<std::mutex> g(c->lock);
  for (size_t i = 0; i + 188 <= length; i += 188) {
    int64_t n = TestPacketNumber(data + i);
    // A new server numbers its packets from 0 again.
    if (n != c->expected && n != 0) c->inOrder = false;
    c->expected = n + 1;
    ++c->packets;
  }
}

}  // namespace

LibraryClient::~LibraryClient() { Uninit(); }

DemodInterface* LibraryClient::Init() {
  module = LoadLibraryA((BinDir() + "Kestreldem.dll").c_str());
  if (!module) return nullptr;
  auto init = reinterpret_cast<OvnDemodInitFn>(GetProcAddress(module, "OvnDemodInit"));
  block = init ? init(this) : nullptr;
  if (block) {
    block->OvnDemodRegisterStatusCallback(OnStatus);
    block->OvnDemodRegisterDataCallback(OnData);
  }
  return block;
}

void LibraryClient::Uninit() {
  if (!module) return;
  // The library is uninitialised only if Init got a block, and before FreeLibrary unmaps the code.
  if (block) reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(module, "OvnDemodUninit"))();
  FreeLibrary(module);
  module = NULL;
  block = nullptr;
}

void LibraryClient::Start(float freqMHz) {
  DemodChannelParams ch = {freqMHz, 8, 0, 0, {0, 0, 0}};
  block->OvnDemodSetChannel(&ch);
  block->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
}

std::vector<Status> LibraryClient::Statuses() {
  std::lock_guard<std::mutex> g(lock);
  return statuses;
}

int64_t LibraryClient::Packets() {
  std::lock_guard<std::mutex> g(lock);
  return packets;
}

bool LibraryClient::InOrder() {
  std::lock_guard<std::mutex> g(lock);
  return inOrder;
}

bool LibraryClient::WaitFor(const std::function<bool()>& pred, DWORD ms) {
  DWORD start = GetTickCount();
  while (!pred()) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    if (GetTickCount() - start > ms) return false;
    Sleep(10);
  }
  return true;
}
