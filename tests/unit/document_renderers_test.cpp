/*
 * Feeds channels, failures and texts to a ScanResult and compares the exact bytes its renderer
 * sends to a fake host. A test picks the XML, Statistic or ConText document or the check run's
 * plain lines, adds entries, and reads host.out or host.writes. The host collects output across
 * renderers, so a test that switches renderer either clears it or expects both outputs in a row.
 * ChannelKey, EscapeXml and PrtgText, which work on names and texts, are also tested directly.
 */
#include <gtest/gtest.h>

#include "common/xml_check.h"
#include "report/errors.h"
#include "report/renderers.h"
#include "report/xml_text.h"
#include "unit/test_support.h"

using quelbar::Channel;
using quelbar::OutputFlavour;
using quelbar::ScanResult;
using testing_support::CrLf;

namespace {

class WriterTest : public ::testing::Test {
 protected:
  // Replaces the previous document, so a reference from an earlier call is dead afterwards. What
  // the earlier document wrote stays in host.out.
  ScanResult& Document(OutputFlavour flavour) {
    result = std::make_unique<ScanResult>(quelbar::MakeDocumentRenderer(flavour, host, "\n"));
    return *result;
  }
  // The document of a default S7 run with the given channel values.
  void WriteDefaultRun(OutputFlavour flavour) {
    ScanResult& document = Document(flavour);
    document.Begin();
    document.AddChannel(Channel::Timing("Pdu Connection-Time", 2));
    document.AddChannel(Channel::Timing("Get Szl/Block-Listing", 31));
    document.AddChannel(Channel::Timing("Pdu Disconnect-Time", 0));
    document.AddChannel(Channel::Timing("Pdu Response-Time", 33));
    document.AddClosingText("(SPS) Press 7: System Informations / Responses");
    document.End();
    // A document taken through End and Finish closes with a blank line, hence the empty last
    // string in the three default-run expectations. Tests that compare the output without
    // finishing the document expect no such line.
    document.Finish();
    EXPECT_EQ(document.ExitCode(), 0);
  }

  // Declared before result because members are destroyed in reverse order: the host must still
  // exist while the renderer that writes to it goes away.
  testing_support::FakeHost host;
  std::unique_ptr<ScanResult> result;
};

// The five lines of one integer channel without limits. The empty first string is the blank line
// before the channel, and the space in " mSec" belongs to the unit.
std::vector<std::string> XmlChannel(const std::string& name, const std::string& value) {
  return {"", "<Result><Channel>" + name + "</Channel>", "<Unit>Custom</Unit>", "<CustomUnit> mSec</CustomUnit>",
          "<Value>" + value + "</Value></Result>"};
}

}  // namespace

TEST_F(WriterTest, XmlDocumentOfADefaultRun) {
  WriteDefaultRun(OutputFlavour::Xml);
  std::vector<std::string> lines = {"", "<Prtg>"};
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Pdu Connection-Time", "2"}, {"Get Szl/Block-Listing", "31"},
           {"Pdu Disconnect-Time", "0"}, {"Pdu Response-Time", "33"}}) {
    for (const std::string& line : XmlChannel(name, value)) lines.push_back(line);
  }
  for (const char* line : {"", "<Text>(SPS) Press 7: System Informations / Responses</Text>", "", "</Prtg>", ""}) {
    lines.push_back(line);
  }
  // Guards the expectation itself before it is compared: 2 opening lines, 4 channels of 5 lines
  // and 5 closing lines make 27.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(host.out, CrLf(lines));
  EXPECT_TRUE(testing_support::WellFormedXml(host.out));
}

// Each entry reaches the output in one piece, as it is added: a monitor never
// reads half a channel, and an output that breaks keeps every entry before.
TEST_F(WriterTest, EachEntryIsOneWriteInEveryLineForm) {
  for (const OutputFlavour flavour : {OutputFlavour::Xml, OutputFlavour::Statistic, OutputFlavour::ConText}) {
    host.writes.clear();
    host.out.clear();
    ScanResult& document = Document(flavour);
    document.Begin();
    // Counted from here because Begin differs by form: XML already writes its opening tag, while
    // the Statistic form writes nothing.
    const std::size_t afterBegin = host.writes.size();
    document.AddChannel(Channel::Timing("Pdu Connection-Time", 2));
    ASSERT_EQ(host.writes.size(), afterBegin + 1) << static_cast<int>(flavour);
    const std::string channel = host.writes.back();
    document.AddFailure(quelbar::Failure::Plain("SPS Date/Time : refused", quelbar::State::Warning, false));
    // From here the host refuses writes, and the error must reach the caller instead of being
    // swallowed. The flag is reset right after, or the next flavour could not write at all.
    host.failWrites = true;
    EXPECT_THROW(document.AddChannel(Channel::Timing("Pdu Response-Time", 3)), quelbar::OutputError);
    host.failWrites = false;
    // One write for the channel and one for the failure; the refused channel must not add a third.
    EXPECT_EQ(host.writes.size(), afterBegin + 2) << static_cast<int>(flavour);
    // The whole channel in its one write, and nothing of the refused one.
    EXPECT_NE(channel.find("Pdu Connection-Time"), std::string::npos);
    EXPECT_EQ(channel.substr(channel.size() - 2), "\r\n");
    EXPECT_EQ(host.out.find("Pdu Response-Time"), std::string::npos) << host.out;
  }
  host.writes.clear();
  ScanResult& check = *(result = std::make_unique<ScanResult>(quelbar::MakeCheckRenderer(host)));
  check.Begin();
  check.AddLine("* SPS Unit Connection: OK");
  check.AddLine("* SPS Date/Time: OK");
  // The list is compared as a whole, so it also pins that Begin writes nothing for the check
  // renderer.
  EXPECT_EQ(host.writes, (std::vector<std::string>{"* SPS Unit Connection: OK\r\n", "* SPS Date/Time: OK\r\n"}));
}

// The part after the dot is the channel name as ChannelKey makes it, so "Get Szl/Block-Listing"
// becomes Get_Szl_Block-Listing, while the message line keeps the readable name. A blank line
// closes every channel.
TEST_F(WriterTest, StatisticDocumentOfADefaultRun) {
  WriteDefaultRun(OutputFlavour::Statistic);
  EXPECT_EQ(host.out, CrLf({"Message.Pdu_Connection-Time: Pdu Connection-Time ( mSec)",
                            "Statistic.Pdu_Connection-Time: 2",
                            "",
                            "Message.Get_Szl_Block-Listing: Get Szl/Block-Listing ( mSec)",
                            "Statistic.Get_Szl_Block-Listing: 31",
                            "",
                            "Message.Pdu_Disconnect-Time: Pdu Disconnect-Time ( mSec)",
                            "Statistic.Pdu_Disconnect-Time: 0",
                            "",
                            "Message.Pdu_Response-Time: Pdu Response-Time ( mSec)",
                            "Statistic.Pdu_Response-Time: 33",
                            "",
                            "# (SPS) Press 7: System Informations / Responses",
                            ""}));
}

TEST_F(WriterTest, ConTextDocumentOfADefaultRun) {
  WriteDefaultRun(OutputFlavour::ConText);
  EXPECT_EQ(host.out, CrLf({"ConText.Pdu_Connection-Time 2, <Pdu Connection-Time ( mSec)>",
                            "ConText.Get_Szl_Block-Listing 31, <Get Szl/Block-Listing ( mSec)>",
                            "ConText.Pdu_Disconnect-Time 0, <Pdu Disconnect-Time ( mSec)>",
                            "ConText.Pdu_Response-Time 33, <Pdu Response-Time ( mSec)>",
                            "# (SPS) Press 7: System Informations / Responses", ""}));
}

TEST_F(WriterTest, ChannelKeys) {
  EXPECT_EQ(quelbar::ChannelKey("a:b (c)"), "a_b__c_");
  // Nine characters in, nine underscores out: neighbouring replacements are not merged.
  EXPECT_EQ(quelbar::ChannelKey(" /\\[]*():"), "_________");
  EXPECT_EQ(quelbar::ChannelKey("keep_this-one"), "keep_this-one");
  // Each replacement keeps at most 99 characters after the replaced one.
  EXPECT_EQ(quelbar::ChannelKey("a b" + std::string(150, 'c')), "a_b" + std::string(98, 'c'));
  // Without a replaced character nothing is cut, so 150 characters stay 150.
  EXPECT_EQ(quelbar::ChannelKey(std::string(150, 'c')), std::string(150, 'c'));
  // The first colon keeps the 99 y's after it and drops ":z", so the second colon is gone before
  // it could be replaced.
  EXPECT_EQ(quelbar::ChannelKey("x:" + std::string(99, 'y') + ":z"), "x_" + std::string(99, 'y'));
}

TEST_F(WriterTest, FailureLinesAreTrimmedAndRecorded) {
  ScanResult& document = Document(OutputFlavour::ConText);
  document.AddFailure({"  Unit Connection: SPS TCP : Connection refused \r\n", "Unit Connection"});
  // A failure of blanks alone still gets its line and still counts. The text is trimmed before the
  // prefix is put in front, so the space at the end of "# Error: " survives.
  document.AddFailure({"   ", ""});
  EXPECT_EQ(host.out, CrLf({"# Error: Unit Connection: SPS TCP : Connection refused", "# Error: "}));
  EXPECT_EQ(document.Failures().size(), 2u);
  EXPECT_EQ(document.ExitCode(), 0);  // the line forms report failures inside the document
}

// An empty text is not skipped: XML writes an empty element after its blank line, and the
// Statistic form trims " " to nothing and writes the bare "# ". Both outputs stand in one
// expectation because host.out is not cleared in between.
TEST_F(WriterTest, EmptyClosingTexts) {
  Document(OutputFlavour::Xml).AddClosingText("");
  Document(OutputFlavour::Statistic).AddClosingText(" ");
  EXPECT_EQ(host.out, CrLf({"", "<Text></Text>", "# "}));
}

TEST_F(WriterTest, XmlTextsAreEscapedLineFormsAreNot) {
  ScanResult& document = Document(OutputFlavour::Xml);
  document.Begin();
  document.AddChannel(Channel::Timing("RespTime of <A&B>", 3));
  // Failure texts can carry whatever a controller or library reports, so they need the same
  // escaping as channel names and closing texts. One unescaped "&" would make the whole document
  // unreadable to an XML parser.
  document.AddFailure({"Catalog: SPS <odd> & more", "Catalog"});
  document.AddClosingText("(SPS) Line 3 & 4: System Informations / Responses");
  document.End();
  EXPECT_TRUE(testing_support::WellFormedXml(host.out)) << host.out;
  EXPECT_NE(host.out.find("<Result><Channel>RespTime of &lt;A&amp;B&gt;</Channel>\r\n"), std::string::npos);
  EXPECT_NE(host.out.find("# Error: Catalog: SPS &lt;odd&gt; &amp; more\r\n"), std::string::npos);
  EXPECT_NE(host.out.find("<Text>(SPS) Line 3 &amp; 4: System Informations / Responses</Text>"), std::string::npos);

  host.out.clear();
  // The ampersand also stays in the key, since it is not among the characters ChannelKey replaces.
  Document(OutputFlavour::ConText).AddChannel(Channel::Timing("A&B", 3));
  EXPECT_EQ(host.out, CrLf({"ConText.A&B 3, <A&B ( mSec)>"}));
}

TEST(EscapeXmlTest, ControlCharactersAndBytesThatAreNoUtf8) {
  // Three outcomes: valid UTF-8 passes unchanged, a forbidden control character becomes "?", and a
  // byte outside valid UTF-8 becomes a character reference with its own number, so 0xE4 turns into
  // &#xE4;. Control characters cannot take that last way, because XML 1.0 forbids U+000B and
  // U+0000 even as references. Some literals are split, as in "a\x0B" "b", because b and e are hex
  // digits and would be read as part of the escape.
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"tab\tstays", "tab\tstays"},
      {"a\x0B" "b", "a?b"},
      {std::string("x\0y", 3), "x?y"},
      {"Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"M\xE4rz", "M&#xE4;rz"},                              // a Windows code page umlaut
      {"\xC0\xAF", "&#xC0;&#xAF;"},                           // overlong form
      {"\xED\xA0\x80", "&#xED;&#xA0;&#x80;"},                 // surrogate
      {"\xEF\xBF\xBE", "&#xEF;&#xBF;&#xBE;"},                 // U+FFFE
      {"\xF4\x90\x80\x80", "&#xF4;&#x90;&#x80;&#x80;"},       // above U+10FFFF
      {"end \xE2\x82", "end &#xE2;&#x82;"},                    // cut short
  };
  for (const auto& c : cases) {
    const std::string escaped = quelbar::EscapeXml(c.text);
    EXPECT_EQ(escaped, c.escaped) << c.text;
    // Wrapped in an element because bare text is no XML document. This proves that a parser
    // accepts the result, beyond its matching the table.
    EXPECT_TRUE(testing_support::WellFormedXml("<a>" + escaped + "</a>")) << escaped;
  }
}

TEST_F(WriterTest, FatalEndClosesTheDocument) {
  ScanResult& xml = Document(OutputFlavour::Xml);
  xml.Begin();
  // EndFatally writes the error mark, the text and the closing tag itself, so no End follows. A
  // second closing tag would break the document.
  xml.EndFatally("Error 1008: SPS Date/Time failed...");
  EXPECT_EQ(host.out, CrLf({"", "<Prtg>", "<Error>1</Error>", "<Text>Error 1008: SPS Date/Time failed...</Text>", "",
                            "</Prtg>"}));
  EXPECT_TRUE(testing_support::WellFormedXml(host.out));
  EXPECT_TRUE(xml.Has(quelbar::Entry::Kind::Fatal));

  host.out.clear();
  ScanResult& lines = Document(OutputFlavour::Statistic);
  lines.Begin();
  // The blanks around the text are trimmed, and the usual failure prefix is added even though the
  // text begins with "Error" itself.
  lines.EndFatally(" Error 1008: SPS Date/Time failed... ");
  EXPECT_EQ(host.out, CrLf({"# Error: Error 1008: SPS Date/Time failed..."}));
}

TEST_F(WriterTest, ValuesOfEveryKindInEveryFlavour) {
  Channel level;
  level.name = "Tank Level";
  level.unit = "%";
  level.kind = quelbar::ChannelKind::Value;
  level.isFloat = true;
  // 0.1f is slightly more than 0.1. It must print as 0.1, not as the longer digits that show when
  // it is widened to a double.
  level.real = 0.1f;
  // The copy still holds real = 0.1f, so the output -32768 shows that isFloat alone decides which
  // of the two numbers is printed.
  Channel negative = level;
  negative.name = "Offset";
  negative.isFloat = false;
  negative.integer = -32768;
  negative.unit = "";
  Document(OutputFlavour::ConText).AddChannel(level);
  Document(OutputFlavour::ConText).AddChannel(negative);
  EXPECT_EQ(host.out, CrLf({"ConText.Tank_Level 0.1, <Tank Level (%)>", "ConText.Offset -32768, <Offset ()>"}));
}

TEST_F(WriterTest, CheckLinesNameTheFailedFunctionAndWriteNoDocument) {
  result = std::make_unique<ScanResult>(quelbar::MakeCheckRenderer(host));
  result->Begin();
  result->AddLine("* SPS-State............:  Running");
  // With a function name the line shows that name and leaves out the failure's text. The name is
  // not trimmed: its leading blank is the third space after the colon.
  result->AddFailure({"CP Info: SPS text", " CP Info"});
  // Without a function name the failure's own text is shown instead, which is how the deadline
  // reaches the check output.
  result->AddFailure({"run deadline of 30 s reached", ""});
  result->AddClosingText("not shown");
  result->End();
  result->Finish();
  EXPECT_EQ(host.out, CrLf({"* SPS-State............:  Running", "* SPS Function.......:   CP Info failed...",
                            "* run deadline of 30 s reached"}));
  EXPECT_EQ(result->ExitCode(), 0);
}

TEST_F(WriterTest, RangesBecomePrtgLimitsWherePrtgCanExpressThem) {
  std::string problem;
  Channel response = Channel::Timing("Pdu Response-Time", 12);
  // "~" means no lower bound, so "~:50" gives a maximum and no minimum. "10:100.5" below gives
  // both, and the limit keeps its decimal fraction although the channel's value is an integer.
  response.warning = quelbar::ParseRange("~:50", problem);
  response.error = quelbar::ParseRange("10:100.5", problem);
  response.warningMessage = "slow";
  response.errorMessage = "far too slow & more";
  Channel inside = Channel::Timing("Inside", 1);
  // An "@" range alerts inside its bounds, while PRTG limits alert outside them. Passing on 1 and
  // 2 would reverse the meaning, so the limits, the limit mode and the message are all left out.
  inside.error = quelbar::ParseRange("@1:2", problem);  // PRTG has no inside range
  inside.errorMessage = "never shown";
  ScanResult& document = Document(OutputFlavour::Xml);
  document.AddChannel(response);
  document.AddChannel(inside);
  EXPECT_EQ(host.out, CrLf({"", "<Result><Channel>Pdu Response-Time</Channel>", "<Unit>Custom</Unit>",
                            "<CustomUnit> mSec</CustomUnit>", "<LimitMode>1</LimitMode>",
                            "<LimitMaxWarning>50</LimitMaxWarning>", "<LimitMinError>10</LimitMinError>",
                            "<LimitMaxError>100.5</LimitMaxError>", "<LimitWarningMsg>slow</LimitWarningMsg>",
                            "<LimitErrorMsg>far too slow &amp; more</LimitErrorMsg>", "<Value>12</Value></Result>", "",
                            "<Result><Channel>Inside</Channel>", "<Unit>Custom</Unit>", "<CustomUnit> mSec</CustomUnit>",
                            "<Value>1</Value></Result>"}));

  host.out.clear();
  Document(OutputFlavour::ConText).AddChannel(response);  // the line forms carry no limits
  EXPECT_EQ(host.out, CrLf({"ConText.Pdu_Response-Time 12, <Pdu Response-Time ( mSec)>"}));
}

TEST_F(WriterTest, AFloatIsMarkedInTheXmlDocument) {
  Channel level;
  level.name = "Level";
  level.unit = "m";
  level.kind = quelbar::ChannelKind::Value;
  level.isFloat = true;
  // The shortest digits that give the same float back are expected, 123.321. The Float line
  // belongs to real values; the integer channels in the other tests have none.
  level.real = 123.321f;
  Document(OutputFlavour::Xml).AddChannel(level);
  EXPECT_EQ(host.out, CrLf({"", "<Result><Channel>Level</Channel>", "<Unit>Custom</Unit>", "<CustomUnit>m</CustomUnit>",
                            "<Float>1</Float>", "<Value>123.321</Value></Result>"}));
}

// A value lookup only PRTG reads: after the float mark, before the limits;
// the line forms show the number alone.
TEST_F(WriterTest, ALookupIsNamedInTheXmlDocumentOnly) {
  std::string problem;
  Channel mode;
  mode.name = "CPU Mode";
  mode.kind = quelbar::ChannelKind::Count;
  mode.integer = 4;
  mode.lookup = "quelbar.s7.mode";
  // The value 4 lies below 5 and so outside the range. The bounds become plain limits beside the
  // lookup, and PRTG itself does the judging.
  mode.error = quelbar::ParseRange("5:9", problem);
  mode.errorMessage = "CPU not running";
  Document(OutputFlavour::Xml).AddChannel(mode);
  EXPECT_EQ(host.out, CrLf({"", "<Result><Channel>CPU Mode</Channel>", "<Unit>Custom</Unit>", "<CustomUnit></CustomUnit>",
                            "<ValueLookup>quelbar.s7.mode</ValueLookup>", "<LimitMode>1</LimitMode>",
                            "<LimitMinError>5</LimitMinError>", "<LimitMaxError>9</LimitMaxError>",
                            "<LimitErrorMsg>CPU not running</LimitErrorMsg>", "<Value>4</Value></Result>"}));
  host.out.clear();
  Document(OutputFlavour::Statistic).AddChannel(mode);
  EXPECT_EQ(host.out, CrLf({"Message.CPU_Mode: CPU Mode ()", "Statistic.CPU_Mode: 4", ""}));
}

// PRTG shows at most 2,000 characters of a sensor's message: a longer one is
// cut to end in "..." within them, counted in characters, not bytes.
TEST(PrtgTextTest, ALongMessageIsCutWithinPrtgsCharacters) {
  // One character of three bytes, so counting bytes and counting characters give different
  // answers: 2000 of them are 6000 bytes and must still pass uncut.
  const std::string euro = "\xE2\x82\xAC";
  std::string euros;
  for (int i = 0; i < 2001; ++i) euros += euro;
  std::string euros1997;
  for (int i = 0; i < 1997; ++i) euros1997 += euro;
  // The dots count towards the limit: 2001 characters are cut to 1997 plus "...", which is 2000
  // again. Exactly 2000 stay as they are.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"short", "short"},
      {std::string(2000, 'a'), std::string(2000, 'a')},
      {std::string(2001, 'a'), std::string(1997, 'a') + "..."},
      {euros.substr(0, 2000 * 3), euros.substr(0, 2000 * 3)},
      {euros, euros1997 + "..."},
      {std::string(2001, '\xE4'), std::string(1997, '\xE4') + "..."},  // bytes that are no UTF-8: one each
  };
  for (const auto& c : cases) EXPECT_EQ(quelbar::PrtgText(c.text), c.shown) << c.text.size();

  // Both of the document's texts.
  testing_support::FakeHost host;
  ScanResult closing(quelbar::MakeDocumentRenderer(OutputFlavour::Xml, host, "\n"));
  closing.Begin();
  closing.AddClosingText("(SPS) Press 7: " + std::string(3000, 'x'));
  closing.End();
  ScanResult fatal(quelbar::MakeDocumentRenderer(OutputFlavour::Xml, host, "\n"));
  fatal.Begin();
  // Each "<" grows to four characters when escaped, so this text shows that the cut comes first.
  // Cutting the escaped text after 1997 characters would leave 499 whole "&lt;" and a lone "&",
  // and the document would no longer be well formed.
  fatal.EndFatally(std::string(3000, '<'));
  const std::string documents = host.out;
  // Both documents went to the same host. Each starts with a line break and <Prtg>, so the search
  // begins at 2 to step over the first one's start and find the second's.
  const std::size_t second = documents.find("\r\n<Prtg>", 2);
  for (const std::string& document : {documents.substr(0, second), documents.substr(second)}) {
    const testing_support::PrtgDocument read = testing_support::ReadPrtgDocument(document);
    EXPECT_TRUE(read.wellFormed) << document;
    EXPECT_EQ(read.textCharacters, 2000u);
    EXPECT_EQ(read.text.substr(read.text.size() - 3), "...");
  }
}
