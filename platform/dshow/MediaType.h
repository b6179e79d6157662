// Media types: the AM_MEDIA_TYPE helpers and CMediaType, a media type that owns its format block.
#pragma once

#include <windows.h>
#include <strmif.h>

// Frees what a media type owns (format block, format object) and clears those fields.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a media type allocated with CoTaskMemAlloc together with what it owns; null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into uninitialised memory; E_OUTOFMEMORY leaves dst without a format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A deep copy in task memory, as enumerators hand out; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majortype);
  CMediaType(const AM_MEDIA_TYPE& mt);
  CMediaType(const CMediaType& mt);
  ~CMediaType();

  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  CMediaType& operator=(const CMediaType& mt);
  bool operator==(const CMediaType& mt) const;
  bool operator!=(const CMediaType& mt) const { return !(*this == mt); }

  HRESULT Set(const AM_MEDIA_TYPE& mt);
  // Back to an empty type that accepts fixed-size samples of 1 byte.
  void InitMediaType();
  bool IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  const GUID* Subtype() const { return &subtype; }
  const GUID* FormatType() const { return &formattype; }
  void SetType(const GUID* p) { majortype = *p; }
  void SetSubtype(const GUID* p) { subtype = *p; }
  void SetFormatType(const GUID* p) { formattype = *p; }
  void SetTemporalCompression(BOOL b) { bTemporalCompression = b; }
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  // Replaces the format block with a copy of cb bytes; false when out of memory.
  bool SetFormat(const BYTE* pformat, ULONG cb);
  void ResetFormatBuffer();

  // A type whose major type or format type is GUID_NULL only describes a family of types.
  bool IsPartiallySpecified() const;
  // True when every part that ppartial specifies equals this type's.
  bool MatchesPartial(const CMediaType* ppartial) const;
};
