#include "plc/webapi/webapi_client.h"

#include <algorithm>
#include <limits>

namespace quelbar::webapi {

namespace {

int ClampedMs(std::int64_t ms) {
  return static_cast<int>(std::clamp<std::int64_t>(ms, 1, std::numeric_limits<int>::max()));
}

}  // namespace

std::int64_t WebApiClient::Allowed(bool reserved) {
  const std::int64_t left = context_.RemainingMs() - (reserved ? 0 : reserveMs_);
  // The reserved step ends the run's business: it never ends the run.
  if (left <= 0 && !reserved) context_.TimeSpent();
  if (left <= 0) return 0;
  return left;
}

WebStep WebApiClient::Open(const net::HttpsEndpoint& endpoint, const net::TrustSettings& trust) {
  endpoint_ = endpoint;
  trust_ = trust;
  return OpenWithin(false);
}

WebStep WebApiClient::OpenWithin(bool reserved) {
  WebStep step;
  const std::int64_t allowed = Allowed(reserved);
  if (allowed <= 0) {
    step.result = {net::HttpsStatus::TimedOut, "no time left"};
    return step;
  }
  const std::int64_t start = context_.MonotonicMs();
  step.result = connection_.Open(endpoint_, trust_, ClampedMs(allowed));
  step.ms = context_.MonotonicMs() - start;
  connectMs_ += step.ms;
  // Every step waits as long as the run has time left: a step that ran out
  // of time is the run's deadline, not the controller's, even where the
  // clocks leave a millisecond between them.
  if (!reserved && step.result.status == net::HttpsStatus::TimedOut) context_.TimeSpent();
  return step;
}

WebPosted WebApiClient::Post(const std::vector<Call>& calls, const Secret& token) {
  return PostWithin(BulkBody(calls), calls.size(), token, false);
}

WebPosted WebApiClient::PostLogin(const Secret& body) { return PostWithin(body.Reveal(), 1, Secret(), false); }

WebPosted WebApiClient::PostReserved(const std::vector<Call>& calls, const Secret& token) {
  const std::string body = BulkBody(calls);
  WebPosted posted = PostWithin(body, calls.size(), token, true);
  // A dropped connection (a cut or endless answer, the deadline, a server
  // that closed a connection kept open between requests) must not leave the
  // session open on the controller, whose sessions are few.
  if (posted.result.status != net::HttpsStatus::ConnectFailed && posted.result.status != net::HttpsStatus::Closed) return posted;
  const WebStep reopened = OpenWithin(true);
  if (!reopened.ok()) {
    posted.result = reopened.result;
    return posted;
  }
  return PostWithin(body, calls.size(), token, true);
}

WebPosted WebApiClient::PostWithin(std::string_view body, std::size_t callCount, const Secret& token, bool reserved) {
  WebPosted posted;
  const std::int64_t allowedMs = Allowed(reserved);
  if (allowedMs <= 0) {
    posted.result = {net::HttpsStatus::TimedOut, "no time left"};
    return posted;
  }
  net::HttpResponse response;
  const std::int64_t start = context_.MonotonicMs();
  posted.result = connection_.Post("/api/jsonrpc", token, body, ClampedMs(allowedMs), kMostAnswerBytes, response);
  posted.ms = context_.MonotonicMs() - start;
  posted.httpStatus = response.status;
  if (posted.ok()) posted.answer = DecodeBulk(response.body, callCount);
  // The answer to a login holds a fresh token.
  WipeString(response.body);
  // As for Open: the wait was the run's time left.
  if (!reserved && posted.result.status == net::HttpsStatus::TimedOut) context_.TimeSpent();
  return posted;
}

std::string StepText(const net::HttpsResult& result) {
  std::string what;
  switch (result.status) {
    case net::HttpsStatus::Ok: return "OK";
    case net::HttpsStatus::ConnectFailed: what = "no connection"; break;
    case net::HttpsStatus::TimedOut: what = "timed out"; break;
    case net::HttpsStatus::TlsFailed: what = "TLS failed"; break;
    case net::HttpsStatus::Untrusted: what = "certificate not trusted"; break;
    case net::HttpsStatus::HttpError: what = "HTTP error"; break;
    case net::HttpsStatus::BadAnswer:
    case net::HttpsStatus::Closed: what = "bad answer"; break;
    case net::HttpsStatus::TooBig: what = "answer too big"; break;
  }
  return result.text.empty() ? what : what + ": " + result.text;
}

}  // namespace quelbar::webapi
