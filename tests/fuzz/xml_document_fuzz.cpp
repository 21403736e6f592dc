// Any text, put into the Xml document wherever the probe puts texts (channel
// name and unit, a failure line, a note, the closing text, the fatal error
// text), leaves the document well-formed for a real XML parser.
#include <cstring>

#include "common/xml_check.h"
#include "fuzz/fuzz_support.h"
#include "report/renderers.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(fuzzing::Bytes(data, size));
  quelbar::Channel channel;
  channel.name = text;
  channel.unit = text;
  // The value's bits come from the input too: integers and floats of any kind.
  channel.isFloat = size > 0 && (data[0] & 1) != 0;
  std::memcpy(&channel.real, text.data(), std::min(size, sizeof channel.real));
  std::memcpy(&channel.integer, text.data(), std::min(size, sizeof channel.integer));
  {
    fuzzing::CaptureHost host;
    quelbar::ScanResult document(quelbar::MakeDocumentRenderer(quelbar::OutputFlavour::Xml, host, "\n"));
    document.Begin();
    document.AddChannel(channel);
    document.AddFailure({text, text});
    document.AddNote(text);
    document.AddClosingText(text);
    document.End();
    fuzzing::Require(testing_support::WellFormedXml(host.out), "a document that is not well-formed");
  }
  {
    fuzzing::CaptureHost host;
    quelbar::ScanResult document(quelbar::MakeDocumentRenderer(quelbar::OutputFlavour::Xml, host, "\n"));
    document.Begin();
    document.EndFatally(text);
    fuzzing::Require(testing_support::WellFormedXml(host.out), "a fatal document that is not well-formed");
  }
  return 0;
}
