// Host binding on Windows. The addon imports Node-API from "node.exe" with
// delayed loading; this hook answers that load with the running executable,
// so the addon binds to whatever process hosts it: node.exe, a renamed copy
// of it, or an application that embeds Node.
#include <windows.h>
// delayimp.h uses the types of windows.h without including it.
#include <delayimp.h>
#include <string.h>

namespace rigwatch {
namespace {

constexpr char kImportedHost[] = "node.exe";

FARPROC WINAPI bindToHost(unsigned notification, PDelayLoadInfo info) {
  // Module names on Windows are case-insensitive: the import may spell it
  // NODE.EXE.
  if (notification != dliNotePreLoadLibrary || _stricmp(info->szDll, kImportedHost) != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
}

}  // namespace
}  // namespace rigwatch

// Read by the delay-load helper before it loads an imported module; mingw-w64
// declares it without const, so it is defined without const too.
PfnDliHook __pfnDliNotifyHook2 = rigwatch::bindToHost;
