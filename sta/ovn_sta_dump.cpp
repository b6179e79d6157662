// Raw dump of the receive buffers: 100 buffers held in memory, then written to the file at once.
#include <stdio.h>
#include <string.h>

#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "OvnLog.h"
#include "OvnUtil.h"

namespace {

// Collects receive buffers in memory and writes them out in one go. ovn_sta_OpenDumpFile allocates
// the slots, StaDumpBuffer copies one buffer into each of the first 100, and the call after that
// writes the file, closes it and frees the memory. StaCloseDump before that point drops what was
// collected. A non-null g_dumpFile is the sign that a capture is running.
const int kDumpSlots = 100;

FILE* g_dumpFile = nullptr;
int g_dumpBufferCount = 0;
int g_dumpExitAfterCapture = 0;
int g_dumpPacketCount = 0;  // given by the caller; the capture length is fixed
uint8_t* g_dumpSlots = nullptr;
uint32_t g_dumpSlotBytes = 0;

void FreeSlots() { OvnFree(reinterpret_cast<void**>(&g_dumpSlots)); }

void WriteCapture() {
    for (int i = 0; i < kDumpSlots; ++i) {
        fwrite(g_dumpSlots + size_t(i) * STA_MAX_BUFFER_BYTES, 1, g_dumpSlotBytes, g_dumpFile);
        fflush(g_dumpFile);
    }
    fclose(g_dumpFile);
    g_dumpFile = nullptr;
    FreeSlots();
    LogInfo("USB packet capture complete with %d USB packets", g_dumpBufferCount - 1);
    if (g_dumpExitAfterCapture) {
        LogFlush();
        ExitProcess(0);
    }
}

}  // namespace

int ovn_sta_OpenDumpFile(const char* path, int packetCount, int exitAfterCapture) {
    StaCloseDump();
    if (!path) return 2;
    // With the c flag, each fflush in WriteCapture commits the data to disk.
    g_dumpFile = fopen(path, "wbc");
    if (!g_dumpFile) return 2;
    if (!OvnAlloc(reinterpret_cast<void**>(&g_dumpSlots), size_t(kDumpSlots) * STA_MAX_BUFFER_BYTES)) {
        fclose(g_dumpFile);
        g_dumpFile = nullptr;
        return 2;
    }
    g_dumpBufferCount = 0;
    g_dumpExitAfterCapture = exitAfterCapture;
    g_dumpPacketCount = packetCount;
    return 0;
}

// size must not exceed STA_MAX_BUFFER_BYTES, the spacing of the slots.
void StaDumpBuffer(const void* buffer, uint32_t size) {
    if (!g_dumpFile) return;
    if (g_dumpBufferCount < kDumpSlots) {
        memcpy(g_dumpSlots + size_t(g_dumpBufferCount) * STA_MAX_BUFFER_BYTES, buffer, size);
        g_dumpSlotBytes = size;
        ++g_dumpBufferCount;
        return;
    }
    WriteCapture();
}

void StaCloseDump(void) {
    if (g_dumpFile) fclose(g_dumpFile);
    g_dumpFile = nullptr;
    FreeSlots();
}
