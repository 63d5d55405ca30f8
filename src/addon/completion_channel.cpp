#include "addon/completion_channel.h"

namespace rigwatch {

std::shared_ptr<CompletionChannel> CompletionChannel::open(Napi::Env env) {
  auto channel = std::make_shared<CompletionChannel>();
  // The finalizer's own reference: reads still on their way keep theirs, and
  // the channel must outlive the handle whichever goes first.
  auto* finalizerReference = new std::shared_ptr<CompletionChannel>(channel);
  const auto finalize = [](napi_env, void* data, void*) {
    auto* reference = static_cast<std::shared_ptr<CompletionChannel>*>(data);
    {
      std::lock_guard<std::mutex> guard((*reference)->mutex);
      (*reference)->handle = nullptr;
    }
    delete reference;
  };
  Napi::String name = Napi::String::New(env, "rigwatch:library-reads");
  napi_threadsafe_function created = nullptr;
  napi_status status =
      napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, finalizerReference,
                                      finalize, channel.get(), &CompletionChannel::callJs, &created);
  if (status != napi_ok) {
    delete finalizerReference;
    NAPI_THROW(Napi::Error::New(env), nullptr);
  }
  napi_unref_threadsafe_function(env, created);
  channel->handle = created;
  return channel;
}

void CompletionChannel::expect(Napi::Env env) {
  if (expected++ == 0 && handle != nullptr) napi_ref_threadsafe_function(env, handle);
}

bool CompletionChannel::deliver(Completion* completion) {
  std::lock_guard<std::mutex> guard(mutex);
  return handle != nullptr &&
         napi_call_threadsafe_function(handle, completion, napi_tsfn_nonblocking) == napi_ok;
}

void CompletionChannel::callJs(napi_env env, napi_value, void* context, void* data) {
  // No environment: it is being torn down, and the completion's JavaScript
  // values with it.
  if (env == nullptr) return;
  auto* channel = static_cast<CompletionChannel*>(context);
  if (--channel->expected == 0) napi_unref_threadsafe_function(env, channel->handle);
  static_cast<Completion*>(data)->complete(Napi::Env(env));
}

}  // namespace rigwatch
