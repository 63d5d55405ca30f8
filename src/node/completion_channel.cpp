#include "node/completion_channel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace rigwatch {

namespace {

// A host that refuses an outcome for another reason than closing is asked
// again, less and less often: the outcome is all its promise will ever get.
constexpr auto kFirstRetry = std::chrono::milliseconds(1);
constexpr auto kLongestRetry = std::chrono::milliseconds(100);

}  // namespace

std::shared_ptr<CompletionChannel> CompletionChannel::open(Napi::Env env) {
  auto channel = std::make_shared<CompletionChannel>();
  // The finalizer's own reference: calls still running keep theirs, and the
  // channel must outlive the handle whichever goes first.
  auto* finalizerReference = new std::shared_ptr<CompletionChannel>(channel);
  const auto finalize = [](Napi::Env, std::shared_ptr<CompletionChannel>* reference,
                           CompletionChannel*) {
    (*reference)->close();
    delete reference;
  };
  try {
    channel->handle = Handle::New(env, "rigwatch:library-calls", 0, 1, channel.get(), finalize,
                                  finalizerReference);
  } catch (...) {
    delete finalizerReference;
    throw;
  }
  channel->handle.Unref(env);
  return channel;
}

void CompletionChannel::expect(Napi::Env env, Completion* completion) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    delivered.emplace(completion, false);
  }
  holdLoopWhilePending(env, true);
}

void CompletionChannel::forget(Napi::Env env, Completion* completion) {
  bool stillPending;
  {
    std::lock_guard<std::mutex> guard(mutex);
    delivered.erase(completion);
    stillPending = !delivered.empty();
  }
  holdLoopWhilePending(env, stillPending);
}

bool CompletionChannel::deliver(Completion* completion) {
  auto retryAfter = kFirstRetry;
  std::unique_lock<std::mutex> guard(mutex);
  for (;;) {
    if (closed) return false;
    // Marked before the call: should the environment close with the outcome
    // queued, or refuse it because it is closing, close() deletes it.
    delivered[completion] = true;
    // The queue has no bound, so a call never waits for room.
    switch (handle.NonBlockingCall(completion)) {
      case napi_ok:
      case napi_closing:
      case napi_invalid_arg:  // closing, and past the last reference
        return true;
      default:
        break;
    }
    delivered[completion] = false;
    guard.unlock();
    std::this_thread::sleep_for(retryAfter);
    retryAfter = std::min(retryAfter * 2, kLongestRetry);
    guard.lock();
  }
}

void CompletionChannel::callJs(Napi::Env env, Napi::Function, CompletionChannel* channel,
                               Completion* completion) {
  // No environment: it is being torn down, and close() takes care of the
  // completion.
  if (env == nullptr) return;
  channel->forget(env, completion);
  completion->complete(env);
}

void CompletionChannel::close() {
  std::vector<Completion*> queued;
  {
    std::lock_guard<std::mutex> guard(mutex);
    closed = true;
    for (const auto& [completion, handed] : delivered) {
      if (handed) {
        queued.push_back(completion);
      } else {
        completion->abandon();
      }
    }
    delivered.clear();
  }
  for (Completion* completion : queued) delete completion;
}

void CompletionChannel::holdLoopWhilePending(Napi::Env env, bool stillPending) {
  if (stillPending == holdingLoop || closed) return;
  // Either fails only for a handle the environment has already closed, which
  // holds the loop no more.
  const napi_status status = stillPending ? napi_ref_threadsafe_function(env, handle)
                                          : napi_unref_threadsafe_function(env, handle);
  if (status == napi_ok) holdingLoop = stillPending;
}

}  // namespace rigwatch
