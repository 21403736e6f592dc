// The run-wide state of one probe run, and the seams to the host it runs on.
// Every procedure of the probe takes the Run by reference; a test builds one
// with captured output, recorded pauses and a fixed time of day.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plc/s7_client.h"
#include "report/trace_log.h"
#include "text/date_time.h"
#include "text/text.h"

namespace quelbar {

enum class OutputFlavour { Xml, Statistic, ConText };

struct ProfileSettings {
  std::string IpAddress;
  std::string RackText;
  std::string SlotText;
  std::string PlcFamily;
  std::string LocalTsap;
  std::string RemoteTsap;
  std::uint16_t ConnectionType = 0;
  std::string ProfileName;
  std::string Description;
  std::int32_t Rack = 0;
  std::int32_t Slot = 0;
};

// What a run needs of the machine it runs on.
class Host {
 public:
  virtual ~Host() = default;
  // Writes bytes to standard output as they are; throws OutputError when they do not arrive.
  virtual void WriteStdout(std::string_view bytes) = 0;
  virtual TimeOfDay Now() = 0;
  virtual void Pause(int milliseconds) = 0;
  virtual std::string CurrentDirectory() = 0;
};

struct Run {
  explicit Run(Host& host) : host(host) {}

  Host& host;
  std::string parameterString;
  std::string baseDirectory;
  std::string profilePath;
  ProfileSettings profile;
  OutputFlavour flavour = OutputFlavour::Xml;
  bool errorFlag = false;
  double plcClock = 0;  // the controller clock; 0 until a read succeeds
  TraceLog trace;
  std::unique_ptr<TS7Client> client;

  // Keyword test on the ParameterString: plain, case-sensitive substring search.
  bool Has(std::string_view keyword) const { return Contains(parameterString, keyword); }
  bool CheckMode() const { return Has("/Check"); }
  bool Profiling() const { return Has("Profiler.Prf"); }

  // One line on standard output, ended by CR LF.
  void WriteLine(std::string_view text);
};

}  // namespace quelbar
