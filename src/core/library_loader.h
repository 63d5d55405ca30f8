// Loading the sensor library and resolving its entry points by ordinal.
// One implementation per operating system, chosen by the build.
#pragma once

#include <cstdint>

namespace rigwatch {

using LibraryHandle = void*;

// Loads the library at path, taken as given (a relative path is relative to
// the working directory). Returns null on failure. The handle is never
// closed: resolved entry points stay valid for the life of the process.
LibraryHandle loadLibrary(const char* path);

// Resolves the entry point exported under ordinal, or null when the library
// has none.
void* resolveOrdinal(LibraryHandle library, uint16_t ordinal);

}  // namespace rigwatch
