/*
 * Holds a module handle for the object's lifetime, and walks a range's memory regions to check
 * their protection.
 */
#include "table_library.h"

TableLibrary::TableLibrary(const std::string& name) : module_(LoadLibraryA(name.c_str())) {}

TableLibrary::~TableLibrary()
{
    // Pointers obtained through Export may dangle once this reference is dropped.
    if (module_)
        FreeLibrary(module_);
}

bool InReadOnlyImage(HMODULE module, const void* p, size_t bytes)
{
    const char* at = static_cast<const char*>(p);
    const char* end = at + bytes;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof(info)) || info.AllocationBase != module
            || info.Type != MEM_IMAGE || info.Protect != PAGE_READONLY)
            return false;
        // One query covers a run of equal pages, so the walk jumps to that run's end.
        at = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}
