// The one shape of every request to the controller: made only while the run
// has time left, waiting for its answer no longer than that time, timed and
// judged right after the library call. A request that the run's time stops
// (not made, or its wait cut short and the time spent) is handed to the
// context's TimeSpent, which ends a run's requests.
#pragma once

#include <utility>

#include "plc/s7/outcome.h"
#include "plc/request_context.h"
#include "plc/s7/s7_client.h"

namespace quelbar {

// How long the request may wait for its answer.
struct Window {
  bool open = false;  // false: no time left, the request is not made
  bool cut = false;   // the library's own wait was cut to the run's time left
};

// Sets the client's receive timeout for the next request: the library's own,
// or the run's time left when that is shorter.
Window OpenWindow(TS7Client& client, RequestContext& context);

// The outcome of a library call just made: its code, text and time.
Outcome Judged(TS7Client& client, int code);

// A request that the run's time stopped; TimeSpent has been called.
Outcome OutOfTime(RequestContext& context, Outcome outcome = {});

// Judges a call made in the window: a failure after a cut wait with no time
// left is the run's deadline, not the controller's.
Outcome Closed(TS7Client& client, RequestContext& context, const Window& window, int code);

// Opens the window, makes the call (returning the library's code), closes it.
template <typename Call>
Outcome Request(TS7Client& client, RequestContext& context, Call&& call) {
  const Window window = OpenWindow(client, context);
  if (!window.open) return OutOfTime(context);
  const int code = std::forward<Call>(call)();
  return Closed(client, context, window, code);
}

// The same for a call that fills data: call(Data&) returns the library's code.
template <typename Data, typename Call>
Reply<Data> RequestData(TS7Client& client, RequestContext& context, Data data, Call&& call) {
  Reply<Data> reply;
  reply.data = std::move(data);
  static_cast<Outcome&>(reply) = Request(client, context, [&] { return std::forward<Call>(call)(reply.data); });
  return reply;
}

}  // namespace quelbar
