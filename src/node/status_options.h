// The options argument of status(): { nonUtf8: 'reject' | 'replace' }.
#pragma once

#include <napi.h>

#include "core/key_decoding.h"

namespace rigwatch {

// What status(options) asks of keys that are not UTF-8. No argument, or
// undefined, or no nonUtf8 member: reject, as a plain status() does.
// Throws a TypeError for anything else than an object, and for a nonUtf8
// that is neither 'reject' nor 'replace'.
NonUtf8Keys statusOptions(const Napi::CallbackInfo& info);

}  // namespace rigwatch
