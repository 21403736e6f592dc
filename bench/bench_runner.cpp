// Benchmark of the probe's own cost. A default S7 sensor run ("Profiler.Prf",
// so without the closing pause) against the simulated controller, side by side
// with the bare reference client, which makes the same requests over the same
// Snap7 library and nothing else. The two alternate run by run (probe first,
// then client first), so that drift in the machine's load falls on both alike;
// the report gives medians and quartiles. Both run as copies in the runner's
// folder, written as an installation writes them.
//
//   bench_runner PROBE BARE_CLIENT PLCSIM [RUNS]
//
// Wall time is taken around fork and wait4; peak memory (max RSS) and CPU time
// come from wait4's resource usage of each child. A forked child's pages count
// towards its max RSS until it executes the program, so this runner keeps its
// own heap small and forks (a vfork-style spawn would count the runner's
// whole resident set). Exit code 0 when every run succeeded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

using bench::Absolute;
using bench::Fail;
using bench::Measure;
using bench::Quantile;
using bench::Sample;

namespace {

template <typename Field>
std::vector<double> Column(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(field(sample));
  return values;
}

void Row(const char* name, const std::vector<double>& values, const char* unit) {
  std::printf("  %-28s median %8.3f %-4s (quartiles %.3f .. %.3f)\n", name, Quantile(values, 0.5), unit,
              Quantile(values, 0.25), Quantile(values, 0.75));
}

bool ReadsAsFullDocument(const std::string& path) {
  const std::string document = bench::ReadFile(path);
  return document.find("Get Szl/Block-Listing") != std::string::npos &&
         document.find("Pdu Response-Time") != std::string::npos && document.find("Error") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_runner PROBE BARE_CLIENT PLCSIM [RUNS]\n");
    return 2;
  }
  // Absolute paths: the runner works in a folder of its own.
  std::string probe = Absolute(argv[1]);
  std::string client = Absolute(argv[2]);
  const std::string plcsim = Absolute(argv[3]);
  const int runs = argc > 4 ? std::atoi(argv[4]) : 200;
  const int warmUp = 10;
  if (runs < 1) Fail("RUNS must be a positive number");

  // The probe finds its profile in the working directory and writes its
  // trace file there.
  const std::string folder = bench::EnterWorkFolder("quelbar-bench");

  std::string probeCopy = bench::InstalledCopy(probe, folder, "probe");
  std::string clientCopy = bench::InstalledCopy(client, folder, "bare_client");

  bench::Plcsim plc(plcsim, {});
  const std::string port = std::to_string(plc.port());
  {
    const std::string profile = "IP-Addr....: 127.0.0.1:" + port +
                                "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n"
                                "SPS-ConTyp.: PG\r\nSPS-Profile: Bench\r\nDescription: Bench\r\n";
    FILE* file = std::fopen("plant.prf", "wb");
    if (file == nullptr || std::fwrite(profile.data(), 1, profile.size(), file) != profile.size()) {
      Fail("cannot write the profile");
    }
    std::fclose(file);
  }
  std::string profileArgument = "plant.prf";
  std::string traceKeyword = "Profiler.Prf";
  std::string address = "127.0.0.1";
  std::string portArgument = port;
  char* probeArgv[] = {probeCopy.data(), profileArgument.data(), traceKeyword.data(), nullptr};
  char* clientArgv[] = {clientCopy.data(), address.data(), portArgument.data(), nullptr};
  const std::string documentPath = folder + "/document.txt";
  const int devNull = ::open("/dev/null", O_WRONLY);

  std::vector<Sample> probeSamples;
  std::vector<Sample> clientSamples;
  std::vector<double> ratios;
  probeSamples.reserve(static_cast<std::size_t>(runs));
  clientSamples.reserve(static_cast<std::size_t>(runs));
  ratios.reserve(static_cast<std::size_t>(runs));
  const std::string loadBefore = bench::LoadAverage();
  for (int run = -warmUp; run < runs; ++run) {
    const int document = ::open(documentPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Sample probeSample;
    Sample clientSample;
    if (run % 2 == 0) {
      probeSample = Measure(probeArgv, document);
      clientSample = Measure(clientArgv, devNull);
    } else {
      clientSample = Measure(clientArgv, devNull);
      probeSample = Measure(probeArgv, document);
    }
    ::close(document);
    if (!ReadsAsFullDocument(documentPath)) Fail("the probe's document is not a full, error-free run");
    if (run < 0) continue;
    probeSamples.push_back(probeSample);
    clientSamples.push_back(clientSample);
    ratios.push_back(probeSample.wallMs / clientSample.wallMs);
  }
  const std::string loadAfter = bench::LoadAverage();
  plc.Stop();
  bench::LeaveWorkFolder(folder, {"plant.prf", "Profiler.Trc", "document.txt", "probe", "bare_client"});

  const auto wall = [](const Sample& sample) { return sample.wallMs; };
  const auto cpu = [](const Sample& sample) { return sample.cpuMs; };
  const auto rss = [](const Sample& sample) { return static_cast<double>(sample.maxRssKiB) / 1024.0; };
  const double probeWall = Quantile(Column(probeSamples, wall), 0.5);
  const double clientWall = Quantile(Column(clientSamples, wall), 0.5);
  const double ratio = Quantile(ratios, 0.5);
  const double probeRss = Quantile(Column(probeSamples, rss), 0.5);
  const double probeCpu = Quantile(Column(probeSamples, cpu), 0.5);

  std::printf("Default S7 sensor run (Profiler.Prf) against plcsim on 127.0.0.1:%s\n", port.c_str());
  std::printf("%d alternating runs of each after %d warm-up runs; load average %s before, %s after\n\n", runs,
              warmUp, loadBefore.c_str(), loadAfter.c_str());
  std::printf("probe  %s\n", probe.c_str());
  Row("wall time", Column(probeSamples, wall), "ms");
  Row("CPU time (user+system)", Column(probeSamples, cpu), "ms");
  Row("peak memory (max RSS)", Column(probeSamples, rss), "MiB");
  std::printf("bare client  %s\n", client.c_str());
  Row("wall time", Column(clientSamples, wall), "ms");
  Row("CPU time (user+system)", Column(clientSamples, cpu), "ms");
  Row("peak memory (max RSS)", Column(clientSamples, rss), "MiB");
  std::printf("probe / bare client, wall time\n");
  Row("ratio of each pair", ratios, "x");
  std::printf("  %-28s        %8.3f x\n\n", "ratio of the medians", probeWall / clientWall);

  std::printf("goals: wall ratio <= 1.25x: %.3fx %s; peak memory < 2 MiB: %.2f MiB %s; CPU per run < 2 ms: %.3f ms %s\n",
              ratio, ratio <= 1.25 ? "met" : "MISSED", probeRss, probeRss < 2.0 ? "met" : "MISSED", probeCpu,
              probeCpu < 2.0 ? "met" : "MISSED");
  return 0;
}
