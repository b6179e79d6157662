// Loads one table library by name for a test and resolves its export.
#pragma once

#include <windows.h>

#include <string>

class TableLibrary {
public:
    explicit TableLibrary(const std::string& name);
    ~TableLibrary();
    TableLibrary(const TableLibrary&) = delete;
    TableLibrary& operator=(const TableLibrary&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }

    template <class Fn>
    Fn Export(const char* name) const
    {
        return module_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)))
                       : nullptr;
    }

private:
    HMODULE module_;
};

typedef void (*GetModeTablesFn)(int, float**, float**, float**, float**, float**, float**);
typedef void (*GetLutPtrsFn)(unsigned short**, unsigned short**, void**, void**);
typedef void (*GetGfTablesFn)(void**, void**);

// True when [p, p + bytes) lies in read-only memory of the given module's image.
bool InReadOnlyImage(HMODULE module, const void* p, size_t bytes);
