// Release helpers for handles, threads, shared memory and memory; every failure is logged and the
// caller's variable is cleared, so a second release does nothing.
#include "OvnUtil.h"
#include "OvnLog.h"
#include <stdlib.h>

// Accepts a null pointer or an empty handle. The variable is cleared even when closing fails, so
// the same value is not closed again later.
void OvnCloseHandle(HANDLE* handle) {
  if (!handle || !*handle) return;
  if (!CloseHandle(*handle))
    LogError("Error: %s (%d): failed to close handle: 0x%x, error = %d", __FILE__, __LINE__,
             (unsigned)(uintptr_t)*handle, (int)GetLastError());
  *handle = nullptr;
}

// Takes the addresses of the handle variables so that each one is cleared in its owner; null
// entries are skipped.
void OvnCloseHandles(HANDLE* const* handles, size_t count) {
  if (!handles) return;
  for (size_t i = 0; i < count; i++) OvnCloseHandle(handles[i]);
}

// Returns 1 if the thread ended by itself within the time, 0 if there was no thread or it had to
// be terminated. Without an exitEvent the caller must already have told the thread to stop, as
// RelayStop() does with its flag. The thread handle stays open for the caller to close.
int OvnWaitThreadExit(HANDLE thread, HANDLE exitEvent, DWORD timeoutMs) {
  if (!thread) return 0;
  const int threadId = (int)GetThreadId(thread);
  if (exitEvent && !SetEvent(exitEvent))
    LogError("Error: %s (%d): failed to set thread exit event: %d, thread = %d, error = %d", __FILE__, __LINE__,
             (int)(uintptr_t)exitEvent, threadId, (int)GetLastError());
  DWORD wait = WaitForSingleObject(thread, timeoutMs);
  if (wait == WAIT_OBJECT_0) return 1;
  if (wait == WAIT_ABANDONED)
    LogError("Error: %s (%d): wait for thread %d abandoned", __FILE__, __LINE__, threadId);
  else if (wait == WAIT_FAILED)
    LogError("Error: %s (%d): wait for thread %d failed, error = %d", __FILE__, __LINE__, threadId,
             (int)GetLastError());
  else if (wait != WAIT_TIMEOUT)
    LogError("Error: %s (%d): wait for thread %d failed, unknown error = %d", __FILE__, __LINE__, threadId,
             (int)GetLastError());
  // A plain timeout gets here too. A terminated thread runs no cleanup and leaves its critical
  // sections locked, so timeoutMs must give it time to finish.
  LogInfo("forcibly terminating thread %d", threadId);
  TerminateThread(thread, 1);
  return 0;
}

// Creates shared memory backed by the paging file, or opens the existing object if the name is
// already in use. The caller owns both the view and the handle in *mapping; after a failed view
// the handle is still there to be closed.
void* OvnCreateFileMap(const char* name, HANDLE* mapping, DWORD size) {
  HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  if (mapping) *mapping = created;
  if (!created) {
    LogInfo("Could not create file mapping object (%d).", (int)GetLastError());
    return nullptr;
  }
  void* view = MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!view) {
    LogInfo("Could not map view of file (%d).", (int)GetLastError());
    return nullptr;
  }
  LogInfo("OvnCreateFileMap() Completed %s, base = 0x%08llx, len = 0x%08x", name ? name : "",
          (unsigned long long)(uintptr_t)view, (unsigned)size);
  return view;
}

// Releases the view alone; the mapping handle is closed separately.
void OvnUnmapFileMap(void** view) {
  if (!view || !*view) return;
  if (!UnmapViewOfFile(*view))
    LogError("Error: %s (%d): failed to unmap view of file, %p, error = %d", __FILE__, __LINE__, *view,
             (int)GetLastError());
  *view = nullptr;
}

int OvnAlloc(void** block, size_t size) {
  // Refused because malloc(0) may return either null or a pointer, which would make the result
  // ambiguous.
  if (size == 0) {
    LogError("Error: %s (%d): attempt to allocate zero sized memory", __FILE__, __LINE__);
    return 0;
  }
  if (!block) {
    LogError("Error: %s (%d): cannot allocate memory because pointer to pointer is NULL", __FILE__, __LINE__);
    return 0;
  }
  *block = malloc(size);
  if (!*block) {
    LogError("Error: %s (%d): failed to allocate %llu bytes", __FILE__, __LINE__, (unsigned long long)size);
    return 0;
  }
  return 1;
}

// For blocks from OvnAlloc(). It clears the variable passed in, not other copies of the pointer,
// which is why RelayStart() resets q->slots itself.
void OvnFree(void** block) {
  if (!block || !*block) return;
  free(*block);
  *block = nullptr;
}
