// The name of an HTTPS outcome, as the tests and the Windows test program
// print it.
#pragma once

#include "plc/network/https_connection.h"

namespace testing_support {

inline const char* HttpsStatusName(quelbar::net::HttpsStatus status) {
  using quelbar::net::HttpsStatus;
  switch (status) {
    case HttpsStatus::Ok: return "Ok";
    case HttpsStatus::ConnectFailed: return "ConnectFailed";
    case HttpsStatus::TimedOut: return "TimedOut";
    case HttpsStatus::TlsFailed: return "TlsFailed";
    case HttpsStatus::Untrusted: return "Untrusted";
    case HttpsStatus::HttpError: return "HttpError";
    case HttpsStatus::BadAnswer: return "BadAnswer";
    case HttpsStatus::Closed: return "Closed";
    case HttpsStatus::TooBig: return "TooBig";
  }
  return "?";
}

}  // namespace testing_support
