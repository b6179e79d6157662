/*
 * Copies, compares and frees media types together with the two things they own, a format block in
 * task memory and a reference on pUnk. CMediaType builds on the free functions: its copies go
 * through CopyMediaType and its destructor through FreeMediaType. When a copy fails, a CMediaType
 * falls back to the empty type, so it does not share the source's memory.
 */
#include "MediaType.h"

#include <string.h>

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  *dst = *src;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      // The structure copy above also brought over the source's pUnk without a reference. Clearing
      // it keeps a later FreeMediaType from releasing a reference that dst never took.
      dst->cbFormat = 0;
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->cbFormat = 0;
    dst->pbFormat = nullptr;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  AM_MEDIA_TYPE* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!pmt) return nullptr;
  if (FAILED(CopyMediaType(pmt, src))) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

// The base is zeroed first because InitMediaType begins by freeing what the type owns, and must
// find nothing there.
CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) : AM_MEDIA_TYPE() {
  InitMediaType();
  majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) : AM_MEDIA_TYPE() {
  if (FAILED(CopyMediaType(this, &mt))) InitMediaType();
}

CMediaType::CMediaType(const CMediaType& mt) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt)) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  Set(mt);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt) {
  Set(mt);
  return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
  // Assigning a type to itself has to stop here, or the next step would free the block about to be
  // copied.
  if (&mt == this) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &mt);
  if (FAILED(hr)) InitMediaType();
  return hr;
}

// Sample size, the fixed-size and compression flags and pUnk take no part in equality.
bool CMediaType::operator==(const CMediaType& mt) const {
  return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
         cbFormat == mt.cbFormat && (cbFormat == 0 || memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
}

void CMediaType::SetSampleSize(ULONG size) {
  // A size of 0 means variable-sized samples; lSampleSize then keeps its earlier value.
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

bool CMediaType::SetFormat(const BYTE* pformat, ULONG cb) {
  // The old block goes first, so pformat must not point into it, and a failed allocation leaves
  // the type without a format block.
  ResetFormatBuffer();
  if (!cb) return true;
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cb));
  if (!pbFormat) return false;
  memcpy(pbFormat, pformat, cb);
  cbFormat = cb;
  return true;
}

void CMediaType::ResetFormatBuffer() {
  if (cbFormat) CoTaskMemFree(pbFormat);
  cbFormat = 0;
  pbFormat = nullptr;
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* p) const {
  if (p->majortype != GUID_NULL && majortype != p->majortype) return false;
  if (p->subtype != GUID_NULL && subtype != p->subtype) return false;
  // The format block counts only when p names a format type. A p that sets just its major type
  // therefore matches every subtype and format of that major type.
  if (p->formattype != GUID_NULL) {
    if (formattype != p->formattype || cbFormat != p->cbFormat) return false;
    if (cbFormat && memcmp(pbFormat, p->pbFormat, cbFormat) != 0) return false;
  }
  return true;
}
