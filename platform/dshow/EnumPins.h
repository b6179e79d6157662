// Enumerates a filter's pins; notices when the filter's pins changed since it was made or reset.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "ComBase.h"

class CBaseFilter;

class CEnumPins : public CSingleInterfaceObject<IEnumPins> {
 public:
  // pCopy, when given, is the enumerator whose position and pin version a clone takes.
  CEnumPins(CBaseFilter* pFilter, const CEnumPins* pCopy);
  ~CEnumPins() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) override;

 private:
  bool OutOfSync() const;

  CBaseFilter* m_pFilter;
  int m_Position = 0;
  LONG m_Version;
};
