#include <windows.h>

#include "core/host_code_page.h"

namespace rigwatch {

namespace {

// The ANSI code page as Windows itself decodes it. A multi-byte ANSI code
// page (Japanese, Chinese, Korean, or UTF-8 by the system's setting) has no
// table of single bytes: the guess is then Windows-1252, the one most
// Western vendors' texts are in.
SingleByteCodePage ansiCodePage() {
  const UINT codePage = GetACP();
  CPINFO info;
  if (GetCPInfo(codePage, &info) == 0 || info.MaxCharSize != 1) return kWindows1252;
  SingleByteCodePage page;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char byte = static_cast<char>(0x80 + i);
    wchar_t wide = 0;
    const int decoded = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1);
    // One UTF-16 unit outside the surrogates is the whole character; a byte
    // the code page leaves undefined becomes U+FFFD.
    page[i] = decoded == 1 && (wide < 0xD800 || wide > 0xDFFF) ? char32_t{wide} : 0xFFFD;
  }
  return page;
}

}  // namespace

const SingleByteCodePage* hostCodePage() {
  // The ANSI code page is fixed for the life of the process.
  static const SingleByteCodePage page = ansiCodePage();
  return &page;
}

}  // namespace rigwatch
