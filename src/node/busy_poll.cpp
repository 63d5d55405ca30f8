#include "node/busy_poll.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "node/libuv_imports.h"

namespace rigwatch {

BusyPoll* BusyPoll::open(napi_env env, std::shared_ptr<const Arrivals> arrivals) {
  uv_loop_s* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) return nullptr;
  std::unique_ptr<BusyPoll> poll(new BusyPoll());
  poll->arrivals = std::move(arrivals);
  poll->idle = std::calloc(1, uv_handle_size(kUvIdle));
  if (poll->idle == nullptr) return nullptr;
  if (uv_idle_init(loop, poll->idle) != 0) return nullptr;
  uv_handle_set_data(poll->idle, poll.get());
  // Polling never keeps the loop alive by itself: the calls' own handle does.
  uv_unref(poll->idle);
  if (napi_add_async_cleanup_hook(env, &BusyPoll::closeAtTeardown, poll.get(),
                                  &poll->cleanupHook) != napi_ok) {
    uv_close(poll.release()->idle, &BusyPoll::onClosed);
    return nullptr;
  }
  return poll.release();
}

BusyPoll::~BusyPoll() { std::free(idle); }

void BusyPoll::callStarted() {
  if (callsOutlastWindow) return;
  deadline = Clock::now() + kWindow;
  start();
}

void BusyPoll::callEnded(Clock::duration roundTrip, bool callsStillOut) {
  callsOutlastWindow = roundTrip > kWindow;
  if (!callsStillOut || callsOutlastWindow) {
    stop();
  } else {
    // Outcomes still coming in keep the thread polling for the rest.
    deadline = Clock::now() + kWindow;
  }
}

void BusyPoll::start() {
  if (polling) return;
  polling = uv_idle_start(idle, &BusyPoll::onIdle) == 0;
}

void BusyPoll::stop() {
  if (!polling) return;
  uv_idle_stop(idle);
  polling = false;
}

void BusyPoll::onIdle(void* idle) {
  auto* poll = static_cast<BusyPoll*>(uv_handle_get_data(idle));
  const auto now = Clock::now();
  if (now >= poll->deadline) {
    poll->callsOutlastWindow = true;
    poll->stop();
    return;
  }
  // Every turn of the loop costs the host an allocation (Node makes a
  // JavaScript object in each check phase), and a loop turning for nothing
  // would fill the young generation in milliseconds. So a turn waits here for
  // an outcome, a slice at a time. The count only ends the wait early: the
  // loop's own signal brings the outcome in.
  const auto sliceEnd = std::min(now + kSlice, poll->deadline);
  while (poll->arrivals->queued.load(std::memory_order_relaxed) == poll->arrivals->taken &&
         Clock::now() < sliceEnd) {
    std::this_thread::yield();
  }
}

void BusyPoll::closeAtTeardown(napi_async_cleanup_hook_handle hook, void* poll) {
  auto* self = static_cast<BusyPoll*>(poll);
  self->cleanupHook = hook;
  uv_close(self->idle, &BusyPoll::onClosed);
}

void BusyPoll::onClosed(void* idle) {
  auto* poll = static_cast<BusyPoll*>(uv_handle_get_data(idle));
  if (poll->cleanupHook != nullptr) napi_remove_async_cleanup_hook(poll->cleanupHook);
  delete poll;
}

}  // namespace rigwatch
