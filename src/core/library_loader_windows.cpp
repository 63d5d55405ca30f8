/*
 * Loads a DLL through Win32 and finds exports by number, the ordinal travelling in
 * GetProcAddress's name argument.
 */
#include <windows.h>

#include "core/library_loader.h"

namespace rigwatch {

LibraryHandle loadLibrary(const char* path) { return LoadLibraryA(path); }

void* resolveOrdinal(LibraryHandle library, uint16_t ordinal) {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

}  // namespace rigwatch
