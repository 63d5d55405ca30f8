#include "node/completion_channel.h"

#include <utility>
#include <vector>

namespace rigwatch {

std::shared_ptr<CompletionChannel> CompletionChannel::open(Napi::Env env) {
  auto channel = std::make_shared<CompletionChannel>();
  // The finalizer's own reference: reads still running keep theirs, and the
  // channel must outlive the handle whichever goes first.
  auto* finalizerReference = new std::shared_ptr<CompletionChannel>(channel);
  const auto finalize = [](napi_env, void* data, void*) {
    auto* reference = static_cast<std::shared_ptr<CompletionChannel>*>(data);
    (*reference)->close();
    delete reference;
  };
  Napi::String name = Napi::String::New(env, "rigwatch:library-reads");
  napi_threadsafe_function created = nullptr;
  napi_status status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1,
                                                       finalizerReference, finalize, channel.get(),
                                                       &CompletionChannel::callJs, &created);
  if (status != napi_ok) {
    delete finalizerReference;
    NAPI_THROW(Napi::Error::New(env), nullptr);
  }
  napi_unref_threadsafe_function(env, created);
  channel->handle = created;
  channel->poll = BusyPoll::open(env, channel->arrivals);
  return channel;
}

void CompletionChannel::expect(Napi::Env env, Completion* completion) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    pending.emplace(completion, Pending{false, BusyPoll::Clock::now()});
  }
  holdLoopWhilePending(env, true);
  if (poll != nullptr) poll->callStarted();
}

void CompletionChannel::forget(Napi::Env env, Completion* completion) {
  bool stillPending;
  BusyPoll::Clock::time_point expectedAt;
  {
    std::lock_guard<std::mutex> guard(mutex);
    const auto entry = pending.find(completion);
    expectedAt = entry->second.expectedAt;
    pending.erase(entry);
    stillPending = !pending.empty();
  }
  holdLoopWhilePending(env, stillPending);
  if (poll != nullptr) poll->callEnded(BusyPoll::Clock::now() - expectedAt, stillPending);
}

bool CompletionChannel::deliver(Completion* completion) {
  std::lock_guard<std::mutex> guard(mutex);
  if (handle == nullptr) return false;
  pending[completion].delivered = true;
  // Counted first, so that the count never runs behind what callJs takes.
  arrivals->queued.fetch_add(1, std::memory_order_relaxed);
  // The queue has no bound, and the handle is only closed by close(), under
  // this mutex.
  napi_call_threadsafe_function(handle, completion, napi_tsfn_nonblocking);
  return true;
}

void CompletionChannel::callJs(napi_env env, napi_value, void* context, void* data) {
  // No environment: it is being torn down, and close() takes care of the
  // completion.
  if (env == nullptr) return;
  auto* completion = static_cast<Completion*>(data);
  auto* channel = static_cast<CompletionChannel*>(context);
  ++channel->arrivals->taken;
  channel->forget(Napi::Env(env), completion);
  completion->complete(Napi::Env(env));
}

void CompletionChannel::close() {
  std::vector<Completion*> delivered;
  {
    std::lock_guard<std::mutex> guard(mutex);
    handle = nullptr;
    for (const auto& [completion, entry] : pending) {
      if (entry.delivered) {
        delivered.push_back(completion);
      } else {
        completion->abandon();
      }
    }
    pending.clear();
  }
  for (Completion* completion : delivered) delete completion;
}

void CompletionChannel::holdLoopWhilePending(Napi::Env env, bool stillPending) {
  if (stillPending == holdingLoop || handle == nullptr) return;
  if (stillPending) {
    napi_ref_threadsafe_function(env, handle);
  } else {
    napi_unref_threadsafe_function(env, handle);
  }
  holdingLoop = stillPending;
}

}  // namespace rigwatch
