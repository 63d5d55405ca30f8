// The code page in which this host's sensor library writes texts that are
// not UTF-8. One implementation per operating system, chosen by the build.
#pragma once

#include "core/key_decoding.h"

namespace rigwatch {

// On Windows the host's ANSI code page where it is a single-byte one, else
// Windows-1252: the vendor's library writes its labels in the ANSI code
// page. Elsewhere null: libraries there write UTF-8 or bytes of no known
// code page, which are replaced rather than guessed at.
const SingleByteCodePage* hostCodePage();

}  // namespace rigwatch
