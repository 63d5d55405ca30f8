#include "core/host_code_page.h"

namespace rigwatch {

const SingleByteCodePage* hostCodePage() { return nullptr; }

}  // namespace rigwatch
