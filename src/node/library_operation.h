// What the promise operations share: an operation of one rigwatch object
// whose library calls run on a library thread, and whose outcome comes back
// through the environment's completion channel. docs/architecture.md follows
// one from the call to its settled promise.
#pragma once

#include <napi.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/library_threads.h"
#include "node/completion_channel.h"

namespace rigwatch {

class RigWatch;

class LibraryOperation : public Completion {
 public:
  // Starts a new Operation for the call's object, constructed with the
  // arguments after the object, and returns its promise. An operation that
  // cannot be started is freed here, releasing its object: refused by a
  // full lane, its promise is returned rejected; with no thread to be had,
  // the host's error is thrown.
  template <typename Operation, typename... Arguments>
  static Napi::Value start(const Napi::CallbackInfo& info, RigWatch* owner,
                           Arguments&&... arguments) {
    auto operation = std::make_unique<Operation>(info.Env(), owner, info.This().As<Napi::Object>(),
                                                 std::forward<Arguments>(arguments)...);
    Napi::Promise promise = operation->deferred.Promise();
    try {
      static_cast<LibraryOperation*>(operation.get())->begin();
    } catch (const Napi::Error&) {
      throw;
    } catch (const LaneFull& full) {
      operation->deferred.Reject(Napi::Error::New(info.Env(), full.what()).Value());
      return promise;
    } catch (const std::exception& error) {
      // No library thread to be had: thrown as the host's own errors are,
      // since only Napi::Error crosses into JavaScript.
      throw Napi::Error::New(info.Env(), error.what());
    }
    operation.release();  // settles and deletes itself from here
    return promise;
  }

  ~LibraryOperation() override = default;
  LibraryOperation(const LibraryOperation&) = delete;
  LibraryOperation& operator=(const LibraryOperation&) = delete;

  void abandon() override;

 protected:
  LibraryOperation(Napi::Env env, const char* resourceName, RigWatch* owner,
                   Napi::Object ownerObject);

  // JavaScript thread: what start() does once the promise exists. Throws
  // what runCalls throws, or the host's error, when the operation cannot be
  // started.
  virtual void begin() = 0;

  // Reads and inits run a few at once each, in lanes of their own: an init
  // may wait for the library as long as a hung call keeps it, and must not
  // hold up reads while it does.
  enum class Lane { read, init };
  // JavaScript thread: runs calls on a library thread, then this
  // operation's complete() on the JavaScript thread. The calls may use
  // shared state and the plain fields of this operation, which nothing
  // frees while they run; never its JavaScript values. Throws LaneFull when
  // the lane's queue is full, and std::runtime_error when no thread can be
  // had; the calls are then neither run nor kept.
  void runCalls(Lane lane, std::function<void()> calls);

  // Settles the promise in the scope of the operation's async resource, as
  // a pool worker's completion would. A failure to settle is thrown into
  // JavaScript, and the promise stays unsettled.
  void settle(Napi::Env env, const std::function<void()>& settleDeferred);

  Napi::Promise::Deferred deferred;
  RigWatch* const owner;

 private:
  Napi::ObjectReference ownerRef;
  // The async resource, named for the operation. Empty once abandoned.
  std::optional<Napi::AsyncContext> asyncContext;
  const std::shared_ptr<CompletionChannel> completions;
};

}  // namespace rigwatch
