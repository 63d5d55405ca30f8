#include <dlfcn.h>

#include <string>

#include "core/library_loader.h"

namespace rigwatch {

LibraryHandle loadLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

// POSIX has no export ordinals; our providers export ordinal N as ordinal_N.
void* resolveOrdinal(LibraryHandle library, uint16_t ordinal) {
  const std::string symbol = "ordinal_" + std::to_string(ordinal);
  return dlsym(library, symbol.c_str());
}

}  // namespace rigwatch
