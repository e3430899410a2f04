#pragma once
// The stand-in tablet library's test hooks, from the copy the tablet
// binding loaded (libwintab32.so, or wintab32.dll beside the tests); null
// when it is not the stand-in.

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tablet/wintab.hpp"

namespace glyphora::testing {

template <class F>
F standin_hook(const char* name) {
  tablet::wintab::load_library();
#ifdef _WIN32
  HMODULE lib = GetModuleHandleW(L"wintab32.dll");
  return lib ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name))) : nullptr;
#else
  void* lib = dlopen("libwintab32.so", RTLD_NOW | RTLD_NOLOAD);
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
#endif
}

}  // namespace glyphora::testing
