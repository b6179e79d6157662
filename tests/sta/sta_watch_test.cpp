// Surprise removal and the device-watch thread against the simulated device.
#include <algorithm>

#include "sta_fixture.h"

using namespace sta_test;
using Lines = std::vector<std::string>;

namespace {

int ReadBlock() {
    static std::vector<int16_t> I(8448), Q(8448);
    uint32_t first, word;
    int gain, gap;
    return getOvn(8448, I.data(), Q.data(), &first, &gain, &word, &gap);
}

class RemovalTest : public DeviceTest {
protected:
    RemovalTest() : DeviceTest("removal.ini") {}
};

TEST_F(RemovalTest, OneDetachNoRetryThenReattachAfterTheFirmwareWait) {
    InitDvbt();
    int result = 0;
    Lines lastRead;
    for (int k = 0; k < 400 && result == 0; ++k) {
        tap::Reset();
        result = ReadBlock();
        lastRead = tap::Trace();
    }
    ASSERT_EQ(result, 2);  // the device went away under the stream
    EXPECT_EQ(g_detaches, 1);
    for (const char* retry : {"StreamStop", "StreamStart", "BufSize", "Reset"})
        EXPECT_EQ(std::count(lastRead.begin(), lastRead.end(), retry), 0) << retry;
    EXPECT_EQ(ReadBlock(), 2);
    EXPECT_EQ(ovn_sta_SetLockLED(1), 2u);

    // The watch thread finds it again; until its firmware is loaded it answers revision 0x200 and
    // is not reported.
    ASSERT_TRUE(WaitFor([] { return g_attaches == 2; }, 15000));
    std::vector<uint32_t> revisions = tap::Revisions();
    ASSERT_GE(revisions.size(), 2u);
    EXPECT_EQ(revisions.front(), 0x200u);
    EXPECT_EQ(revisions.back(), 0x300u);
    EXPECT_EQ(std::count(revisions.begin(), revisions.end(), 0x300u), 1 + 1);  // attach check and report
    EXPECT_EQ(g_detaches, 1);
    EXPECT_EQ(ovn_sta_Init(0, 506.0f), 0u);
}

// The lock LED is also set from the decoder's thread, with the first packets, while the receiving
// thread reads the stream, finds the device gone and closes the driver handle; the watch thread then
// opens and closes the device during its firmware wait.
volatile LONG g_ledRunning = 0;

DWORD WINAPI ToggleLedUntilStopped(void*) {
    for (int on = 0; g_ledRunning; on ^= 1) ovn_sta_SetLockLED(on);
    return 0;
}

bool IsLedWrite(DWORD ioctl, const uint8_t* rec) { return tap::IsVendor(ioctl, rec) && rec[5] == 0x41 && rec[6] == 8; }

class BusyRemovalTest : public DeviceTest {
protected:
    BusyRemovalTest() : DeviceTest("removal_busy.ini") {}
};

TEST_F(BusyRemovalTest, ADriverHandleIsNeverClosedUnderACallOrUsedAfterwards) {
    InitDvbt();
    tap::SlowIoctls(300, IsLedWrite);  // each LED write is still running when the removal is found
    g_ledRunning = 1;
    HANDLE led = CreateThread(nullptr, 0, ToggleLedUntilStopped, nullptr, 0, nullptr);
    Sleep(50);
    int result = 0;
    for (int k = 0; k < 400 && result == 0; ++k) result = ReadBlock();
    EXPECT_EQ(result, 2);
    tap::SlowIoctls(0, nullptr);
    bool reattached = WaitFor([] { return g_attaches == 2; }, 15000);
    g_ledRunning = 0;
    WaitForSingleObject(led, INFINITE);
    CloseHandle(led);
    ASSERT_TRUE(reattached);
    EXPECT_EQ(tap::Revisions().front(), 0x200u);  // the firmware wait was passed through
    EXPECT_EQ(g_detaches, 1);
    EXPECT_EQ(tap::StaleHandleUses(), 0);
    EXPECT_EQ(ovn_sta_Init(0, 506.0f), 0u);
}

class WatchTest : public DeviceTest {};

bool IsRegisterWrite(DWORD ioctl, const uint8_t* rec) { return tap::IsVendor(ioctl, rec) && rec[5] == 0x41; }

TEST_F(WatchTest, ExitEndsTheWatchThreadWhileItRetries) {
    InitDvbt();
    tap::Fail(tap::Call::Ioctl, 1, ERROR_FILE_NOT_FOUND, IsRegisterWrite);
    tap::Fail(tap::Call::Create, -1, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ovn_sta_SetLockLED(1), 1u);
    ASSERT_EQ(g_detaches, 1);
    ASSERT_TRUE(WaitFor([] { return tap::Count(tap::Call::Create) > 30; }, 10000));  // retrying

    DWORD start = GetTickCount();
    ovn_sta_Exit();
    EXPECT_LT(GetTickCount() - start, 2000u);
    int opens = tap::Count(tap::Call::Create);
    Sleep(300);
    EXPECT_EQ(tap::Count(tap::Call::Create), opens);  // nobody is trying any more
    EXPECT_EQ(g_attaches, 1);
}

// The device goes again while its return is being reported (here: inside the attach notification,
// on the watch thread): that removal arms the watch once more, and the next return is found too.
void AttachThenLoseTheDeviceOnce() {
    if (InterlockedIncrement(&g_attaches) != 2) return;
    tap::Fail(tap::Call::Ioctl, 1, ERROR_FILE_NOT_FOUND, IsRegisterWrite);
    ovn_sta_SetLockLED(1);
}

TEST_F(WatchTest, RemovalWhileTheReturnIsReportedArmsTheWatchAgain) {
    g_StaState.pfnAppAttach = AttachThenLoseTheDeviceOnce;
    InitDvbt();
    tap::Fail(tap::Call::Ioctl, 1, ERROR_FILE_NOT_FOUND, IsRegisterWrite);
    EXPECT_EQ(ovn_sta_SetLockLED(1), 1u);
    EXPECT_TRUE(WaitFor([] { return g_attaches == 3; }, 10000));
    EXPECT_EQ(g_detaches, 2);
}

}  // namespace

namespace {

// A device that is still streaming when it is found (here: our own stream, after the driver handle
// was lost) is stopped at bring-up and handed back streaming in its idle set-up when we leave.
TEST_F(WatchTest, DeviceFoundStreamingIsStoppedAndHandedBackIdle) {
    InitDvbt();
    tap::Fail(tap::Call::Ioctl, 1, ERROR_FILE_NOT_FOUND, IsRegisterWrite);
    EXPECT_EQ(ovn_sta_SetLockLED(1), 1u);
    ASSERT_TRUE(WaitFor([] { return g_attaches == 2; }, 10000));

    tap::Reset();
    ASSERT_EQ(ovn_sta_Init(0, 506.0f), 0u);
    Lines trace = tap::Trace();
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(Lines(trace.begin(), trace.begin() + 3), (Lines{"StopRx", "StreamStop", "SetIf 1"}));

    tap::Reset();
    ovn_sta_Exit();
    EXPECT_EQ(tap::Trace(), (Lines{"W 08=006280", "StopRx", "StreamStop", "W 09=063000", "W 09=00800E",
                                   "W 03=091300", "W 05=000004", "W 05=00000C", "W 0A=0104AF", "W 04=000000",
                                   "W 03=00141F", "SetIf 2", "W 07=000014", "BufSize", "StreamStart", "StartRx"}));
}

}  // namespace
