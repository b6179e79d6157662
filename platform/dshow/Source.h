// A source filter: a CBaseFilter whose pins are the CSourceStream output pins it holds in its stream
// list, guarded by the filter's state lock.
#pragma once

#include <vector>

#include "BaseFilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const wchar_t* name, IUnknown* pUnk, REFCLSID clsid);
  // Deletes the streams still in the list.
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Streams add themselves when made and remove themselves when deleted.
  HRESULT AddPin(CSourceStream* pStream);
  HRESULT RemovePin(CSourceStream* pStream);
  // The stream's index in the list, or -1.
  int FindPinNumber(IPin* pPin);

 protected:
  CCritSec m_cStateLock;
  std::vector<CSourceStream*> m_paStreams;
};
