/*
 * Answers value and support requests for the signal statistics, reading the current figure from
 * the filter's settings and copying it out as one LONG. The two functions have to accept the same
 * ids.
 */
#include "SignalStatsProperty.h"

#include <strmif.h>
#include <string.h>
#include <vfwmsgs.h>

#include <bdamedia.h>
#include <ks.h>

#include "BDADeviceSettings.h"

HRESULT GetSignalStatsProperty(CBDADeviceSettings* settings, DWORD id, void* buffer, DWORD length, DWORD* returned) {
  if (!settings || !returned) return E_POINTER;
  LONG value;
  switch (id) {
    case KSPROPERTY_BDA_SIGNAL_STRENGTH: value = settings->GetSignalStrength(); break;
    case KSPROPERTY_BDA_SIGNAL_QUALITY: value = settings->GetSignalQuality(); break;
    case KSPROPERTY_BDA_SIGNAL_PRESENT: value = settings->SignalPresent(); break;
    case KSPROPERTY_BDA_SIGNAL_LOCKED: value = settings->SignalLocked(); break;
    default: return E_PROP_ID_UNSUPPORTED;
  }
  *returned = sizeof value;
  // Without a buffer the caller learns the size; a short one gets nothing rather than a part.
  if (buffer) {
    // The size is already in *returned, so a caller refused for a short buffer still learns that
    // it needs 4 bytes.
    if (length < sizeof value) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    memcpy(buffer, &value, sizeof value);
  }
  return S_OK;
}

HRESULT QuerySignalStatsSupport(DWORD id, DWORD* support) {
  if (!support) return E_POINTER;
  // The ids start at 0 and the lock id, 3, is the last one served, so an upper bound is enough for
  // an unsigned id.
  if (id > KSPROPERTY_BDA_SIGNAL_LOCKED) return E_PROP_ID_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}
