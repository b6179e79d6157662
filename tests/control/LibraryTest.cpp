// Kestreldem as the capture filter loads it.
#include <gtest/gtest.h>
#include <windows.h>

#include "OvnDemodInterface.h"

// The test goes through the exported functions only, as a host that loads the library at run time
// does.
TEST(Kestreldem, InitFallsBackToStandaloneAtOnceWithoutAServiceAndUninitClearsTheBlock) {
  HMODULE lib = LoadLibraryA("Kestreldem.dll");
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<OvnDemodInitFn>(GetProcAddress(lib, "OvnDemodInit"));
  auto uninit = reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(lib, "OvnDemodUninit"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(uninit, nullptr);
  // Only the address matters: it must come back as appContext.
  int context = 0;
  DWORD t0 = GetTickCount();
  DemodInterface* b = init(&context);
  EXPECT_LT(GetTickCount() - t0, 5000u);  // no 10-second wait for a service that does not exist
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->appContext, &context);
  EXPECT_EQ(b->statusCallback, nullptr);
  ASSERT_NE(b->OvnDemodGetInfo, nullptr);
  DemodChannelParams ch = {};
  b->OvnDemodGetInfo(OVN_INFO_CHANNEL, &ch);
  EXPECT_EQ(ch.bandwidthMHz, 8);
  uninit();
  // The block is read after uninit but before FreeLibrary, while the library is still loaded.
  EXPECT_EQ(b->OvnDemodSetChannel, nullptr);
  EXPECT_EQ(b->appContext, nullptr);
  FreeLibrary(lib);
}
