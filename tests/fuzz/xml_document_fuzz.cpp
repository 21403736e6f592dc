// Any text, put into the Xml document wherever the probe puts texts (channel
// name, value and unit, a failure line, the closing text, the fatal error
// text), leaves the document well-formed for a real XML parser.
#include "common/xml_check.h"
#include "fuzz/fuzz_support.h"
#include "report/result_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzzing::Bytes(data, size);
  {
    fuzzing::CaptureHost host;
    quelbar::Run run(host);
    quelbar::WriteHeader(run);
    quelbar::WriteChannel(run, text, text, text);
    quelbar::ReportFailure(run, text);
    quelbar::WriteClosingText(run, text);
    quelbar::WriteFooter(run);
    fuzzing::Require(testing_support::WellFormedXml(host.out), "a document that is not well-formed");
  }
  {
    fuzzing::CaptureHost host;
    quelbar::Run run(host);
    quelbar::WriteHeader(run);
    quelbar::ReportFatal(run, text);
    fuzzing::Require(testing_support::WellFormedXml(host.out), "a fatal document that is not well-formed");
  }
  return 0;
}
