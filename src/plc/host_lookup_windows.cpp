// Host-name lookup on Windows: the system's getaddrinfo, which has no time
// limit of its own, runs in a thread of its own while the run waits for it at
// most the bound. A lookup that overruns is left to finish by itself; the
// thread and the run share its record, and whoever is last frees it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "plc/host_names.h"

namespace quelbar::plc {

namespace {

struct Job {
  LONG owners = 2;  // the waiting run and the thread
  std::string name;
  HostLookup result;
};

void Release(Job* job) {
  if (InterlockedDecrement(&job->owners) == 0) delete job;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

DWORD WINAPI LookUp(void* argument) {
  auto* job = static_cast<Job*>(argument);
  WSADATA data;
  const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = started ? getaddrinfo(job->name.c_str(), nullptr, &hints, &found) : WSANOTINITIALISED;
  char text[INET_ADDRSTRLEN] = {};
  if (status == 0 && found != nullptr &&
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text) != nullptr) {
    job->result.found = true;
    job->result.address = text;
  } else {
    job->result.reason = Trimmed(gai_strerrorA(status != 0 ? status : WSANO_DATA));
  }
  if (found != nullptr) freeaddrinfo(found);
  if (started) WSACleanup();
  Release(job);
  return 0;
}

}  // namespace

HostLookup LookUpHost(const std::string& name, int timeoutMs) {
  auto* job = new Job;
  job->name = name;
  const HANDLE thread = CreateThread(nullptr, 0, LookUp, job, 0, nullptr);
  if (thread == nullptr) {
    delete job;
    HostLookup failed;
    failed.reason = "cannot start the lookup";
    return failed;
  }
  HostLookup result;
  if (WaitForSingleObject(thread, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
    result = job->result;
  } else {
    result.timedOut = true;
  }
  CloseHandle(thread);
  Release(job);
  return result;
}

}  // namespace quelbar::plc
