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

// How long after a call is handed over the JavaScript thread polls for its
// outcome (see keepPolling).
constexpr auto kPollWindow = std::chrono::milliseconds(5);
// A call made within this long of the previous outcome, or while another is
// out, comes back to back, and only such a call is polled for: a program
// that awaits one read after another, or has several out at once. A caller
// that reads every second (an exporter, a dashboard) gains nothing from
// polling but its cost, as much CPU as the call itself.
constexpr auto kBackToBack = std::chrono::milliseconds(1);

// Queued in place of an outcome to keep the JavaScript thread polling; it
// is never completed.
class PollMarker final : public Completion {
 public:
  void complete(Napi::Env) override {}
  void abandon() override {}
};
PollMarker pollMarker;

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
    const Clock::time_point now = Clock::now();
    const bool backToBack = !pending.empty() || now - lastOutcomeAt < kBackToBack;
    pending.emplace(completion, Pending{false, now, backToBack});
  }
  holdLoopWhilePending(env, true);
  keepPolling();
}

// While a call handed over within the poll window is out, the JavaScript
// thread does not go to sleep in its event loop: one poll marker circulates
// on this channel's own queue, each turn queueing the next, and the host
// runs through its queue without sleeping, so an outcome is taken the moment
// it is queued, and on a warm core. A thread that sleeps through a read pays
// when the outcome comes: waking it costs tens of microseconds on a virtual
// machine, and it then runs cold. The host turns its loop for other events
// after at most a thousand items of a queue, about a millisecond of markers.
// Polling ends when the window of the youngest call out has run out, so a
// call that hangs costs one window; and once a call has come back later than
// that, calls are waited for asleep until one comes back in time again, so
// a library that is always slow costs no polling at all. Only calls that
// came back to back are polled for.
void CompletionChannel::keepPolling() {
  if (pollQueued || closed || lastCallOutlastedWindow) return;
  const auto youngSince = Clock::now() - kPollWindow;
  bool youngCallOut = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& entry : pending) {
      youngCallOut |= entry.second.backToBack && entry.second.expectedAt > youngSince;
    }
  }
  if (youngCallOut) pollQueued = handle.NonBlockingCall(&pollMarker) == napi_ok;
}

void CompletionChannel::forget(Napi::Env env, Completion* completion) {
  bool stillPending;
  {
    std::lock_guard<std::mutex> guard(mutex);
    const auto entry = pending.find(completion);
    lastOutcomeAt = Clock::now();
    lastCallOutlastedWindow = lastOutcomeAt - entry->second.expectedAt > kPollWindow;
    pending.erase(entry);
    stillPending = !pending.empty();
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
    pending[completion].delivered = true;
    // The queue has no bound, so a call never waits for room.
    switch (handle.NonBlockingCall(completion)) {
      case napi_ok:
      case napi_closing:
      case napi_invalid_arg:  // closing, and past the last reference
        return true;
      default:
        break;
    }
    pending[completion].delivered = false;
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
  if (completion == &pollMarker) {
    channel->pollQueued = false;
    channel->keepPolling();
    return;
  }
  channel->forget(env, completion);
  completion->complete(env);
}

void CompletionChannel::close() {
  std::vector<Completion*> queued;
  {
    std::lock_guard<std::mutex> guard(mutex);
    closed = true;
    for (const auto& [completion, entry] : pending) {
      if (entry.delivered) {
        queued.push_back(completion);
      } else {
        completion->abandon();
      }
    }
    pending.clear();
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
