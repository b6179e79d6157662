// The class factory of an in-process server and the templates it creates objects from. The server
// defines g_Templates and g_cTemplates; this layer supplies DllGetClassObject, DllCanUnloadNow and
// DllEntryPoint, which the server's DllMain calls first.
#pragma once

#include <windows.h>

#include "ComBase.h"
#include "Setup.h"

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(IUnknown* pUnkOuter, HRESULT* phr);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  bool IsClassID(REFCLSID rclsid) const { return *m_ClsID == rclsid; }
  CUnknown* CreateInstance(IUnknown* pUnkOuter, HRESULT* phr) const { return m_lpfnNew(pUnkOuter, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
// The server module, set by DllEntryPoint at process attach.
extern HINSTANCE g_hInst;

class CClassFactory : public CSingleInterfaceObject<IClassFactory> {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** pv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

  static bool IsLocked();

 private:
  const CFactoryTemplate* m_pTemplate;
};

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, void* pv);
