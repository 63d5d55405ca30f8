#include "node/status_options.h"

#include <string>

#include "core/host_code_page.h"

namespace rigwatch {

NonUtf8Keys statusOptions(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const Napi::Value options = info[0];
  if (options.IsUndefined()) return {};
  if (!options.IsObject() || options.IsFunction()) {
    throw Napi::TypeError::New(
        env, "status(options): options must be an object, such as { nonUtf8: 'replace' }");
  }
  const Napi::Value nonUtf8 = options.As<Napi::Object>().Get("nonUtf8");
  if (nonUtf8.IsUndefined()) return {};
  const std::string policy = nonUtf8.IsString() ? nonUtf8.As<Napi::String>().Utf8Value() : "";
  if (policy == "reject") return {};
  if (policy == "replace") return {NonUtf8Keys::Policy::replace, hostCodePage()};
  throw Napi::TypeError::New(env, "status(options): options.nonUtf8 must be 'reject' or 'replace'");
}

}  // namespace rigwatch
