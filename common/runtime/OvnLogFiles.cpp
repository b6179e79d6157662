// Log file names and numbered sets, renaming, and ring mode of the log files.
#include "OvnLogContext.h"
#include <stdlib.h>
#include <wchar.h>

// Closing a file ends its ring, so the file that takes its place starts as an ordinary file.
void LogCloseFile(LogContext* ctx, uint64_t index) {
  // A stream is null while its file is not open, and fclose must not be given null.
  if (ctx->streams[index]) fclose(ctx->streams[index]);
  ctx->streams[index] = nullptr;
  ctx->rings[index] = LogFileRing{};
}

// Base path "A_Fine" with number 7 becomes "A_Fine_007.txt", or "A_Fine.txt" when files are not
// numbered. The old path is freed only after the new one is allocated, so a failure leaves it in
// place.
int LogBuildFileName(LogContext* ctx, uint64_t index, const wchar_t* basePath, int number) {
  size_t baseLength = wcslen(basePath);
  size_t chars = baseLength + 32;
  wchar_t* path = static_cast<wchar_t*>(malloc(chars * sizeof(wchar_t)));
  if (!path) return 0;
  if (ctx->numbered)
    swprintf(path, chars, L"%ls_%03d.txt", basePath, number);
  else
    swprintf(path, chars, L"%ls.txt", basePath);
  free(ctx->paths[index]);
  ctx->paths[index] = path;
  // Marks where the number begins, so LogRenumberFiles can cut the path back to its base.
  ctx->numberPositions[index] = baseLength;
  return 1;
}

static bool LogSetNumberTaken(const wchar_t* basePath, int number) {
  wchar_t pattern[MAX_PATH];
  // The star also finds names with a suffix behind the number, so a number used at an earlier tune
  // counts as taken whatever its suffix.
  int written = swprintf(pattern, MAX_PATH, L"%ls_%03d*.txt", basePath, number);
  // A pattern that does not fit counts as free, which lets the search in LogFindFreeFileNumber
  // end.
  if (written < 0 || written >= MAX_PATH) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

int LogFindFreeFileNumber(LogContext* ctx, wchar_t* const* basePaths) {
  for (int number = 0;; number++) {
    bool taken = false;
    for (uint64_t i = 0; i < ctx->fileCount && !taken; i++) taken = LogSetNumberTaken(basePaths[i], number);
    if (!taken) return number;
  }
}

void LogRenumberFiles(LogContext* ctx, const wchar_t* suffix) {
  if (!ctx->numbered || ctx->fileCount == 0) return;
  wcsncpy(ctx->suffix, suffix, LOG_SUFFIX_CHARS - 1);
  // wcsncpy adds no terminator when the suffix fills all 15 characters.
  ctx->suffix[LOG_SUFFIX_CHARS - 1] = L'\0';
  for (uint64_t i = 0; i < ctx->fileCount; i++) {
    LogCloseFile(ctx, i);
    // All paths must be back at their bases before the search below, which appends the number
    // itself.
    ctx->paths[i][ctx->numberPositions[i]] = L'\0';
  }
  int number = LogFindFreeFileNumber(ctx, ctx->paths);
  for (uint64_t i = 0; i < ctx->fileCount; i++) {
    // Room for the base, the suffix, and 32 characters for the number, extension and terminator.
    size_t chars = ctx->numberPositions[i] + 32 + LOG_SUFFIX_CHARS;
    wchar_t* path = static_cast<wchar_t*>(realloc(ctx->paths[i], chars * sizeof(wchar_t)));
    if (!path) continue; // keeps the base path; the file is created under it
    size_t base = ctx->numberPositions[i];
    swprintf(path + base, chars - base, L"_%03d%ls.txt", number, ctx->suffix);
    ctx->paths[i] = path;
  }
}

// Takes ownership of path: it is stored in the context or freed here.
void LogApplyFilePath(LogContext* ctx, int index, wchar_t* path) {
  // The number position belongs to the old path, so renumbering has to stop once a path is set
  // directly.
  ctx->numbered = 0;
  if (index < 0 || (uint64_t)index >= ctx->fileCount) {
    free(path);
    return;
  }
  LogCloseFile(ctx, index);
  free(ctx->paths[index]);
  ctx->paths[index] = path;
}

void LogApplyFileWrap(LogContext* ctx, int index, uint64_t size) {
  for (uint64_t i = 0; i < ctx->fileCount; i++) {
    // Index -1 means every file. Files not yet open are passed over, because the ring start is the
    // current position of an open stream.
    if ((index != -1 && (uint64_t)index != i) || !ctx->streams[i]) continue;
    LogFileRing* ring = &ctx->rings[i];
    ring->size = size;
    // Size 0 turns the ring off, so its start and count no longer matter.
    if (size != 0) {
      ring->written = 0;
      ring->start = (int32_t)ftell(ctx->streams[i]);
    }
  }
}
