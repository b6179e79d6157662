// Enumerates the media types a pin prefers, as its GetMediaType lists them.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "ComBase.h"

class CBasePin;

class CEnumMediaTypes : public CSingleInterfaceObject<IEnumMediaTypes> {
 public:
  CEnumMediaTypes(CBasePin* pPin, int position);
  ~CEnumMediaTypes() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) override;

 private:
  CBasePin* m_pPin;
  int m_Position;
};
