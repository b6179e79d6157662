// What the filter learns from the graph's network provider: under Media Center the broadcast type
// comes from the provider's tuning space.
#pragma once

#include <windows.h>
#include <strmif.h>

// The first filter of the graph whose name equals name exactly; E_FAIL when none does.
HRESULT FindFilterByName(const wchar_t* name, IFilterGraph* graph, IBaseFilter** filter);

// The DemodLibraryType of the tuning space of the graph's "Generic Network Provider", or -1 when
// there is no such provider, it has no tuning space, or the network type is not one we know.
int NetworkTypeFromProvider(IFilterGraph* graph);
