/*
 * Parses a document with expat, either just for well-formedness or to collect what a PRTG sensor
 * would take from it. For the second, expat calls Reader's handlers as it meets tags and text; the
 * stack of open names tells them where an element stands, and they fill the PrtgDocument that
 * ReadPrtgDocument returns.
 */
#include "common/xml_check.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace testing_support {

bool WellFormedXml(const std::string& document) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  // The final 1 marks this as the last piece of input, so an element left open or an empty
  // document is an error.
  const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// PRTG's EXE/XML elements: the document's top level, and a channel's.
const std::set<std::string> kTopLevel = {"result", "text", "error"};
const std::set<std::string> kChannelTags = {
    "channel",       "value",         "unit",          "customunit",      "float",         "decimalmode",
    "mode",          "warning",       "showchart",     "showtable",       "limitmode",     "limitmaxerror",
    "limitmaxwarning", "limitminerror", "limitminwarning", "limiterrormsg", "limitwarningmsg", "valuelookup",
    "notifychanged", "volumesize",    "speedsize",     "speedtime"};

// State carried between expat's callbacks. The handlers are static because expat takes plain
// function pointers, and they get the reader back through the user data pointer.
struct Reader {
  PrtgDocument& document;
  std::vector<std::string> open;  // lower-case names from the root down
  std::string content;            // of the element that is open last

  static void Start(void* data, const char* name, const char**) {
    auto& reader = *static_cast<Reader*>(data);
    const std::string lower = Lower(name);
    // Taken before the new name is pushed: 0 is the root, 1 its children, 2 their children. A
    // "value" in "result" is documented at depth 2, but the same tag in "text", or any tag deeper
    // down, is reported.
    const std::size_t depth = reader.open.size();
    bool documented = false;
    if (depth == 0) {
      reader.document.root = name;
      documented = lower == "prtg";
    } else if (depth == 1) {
      reader.document.topLevel.push_back(name);
      documented = kTopLevel.count(lower) > 0;
    } else if (depth == 2 && reader.open[1] == "result") {
      documented = kChannelTags.count(lower) > 0;
    }
    if (!documented) reader.document.undocumented.push_back(name);
    reader.open.push_back(lower);
    // Content starts again with each start tag, so blanks between elements do not end up in the
    // next one's text.
    reader.content.clear();
  }
  static void End(void* data, const char*) {
    auto& reader = *static_cast<Reader*>(data);
    // The closing element is still on the stack, so a size of 2 means a child of the root. If
    // several have the same name, the last one wins.
    if (reader.open.size() == 2 && reader.open[1] == "error") reader.document.error = reader.content;
    if (reader.open.size() == 2 && reader.open[1] == "text") reader.document.text = reader.content;
    reader.open.pop_back();
  }
  static void Text(void* data, const char* text, int length) {
    // expat may deliver one text in several pieces, for example around an entity, so they are
    // joined.
    static_cast<Reader*>(data)->content.append(text, static_cast<std::size_t>(length));
  }
};

}  // namespace

PrtgDocument ReadPrtgDocument(const std::string& text) {
  PrtgDocument document;
  Reader reader{document, {}, {}};
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, Reader::Start, Reader::End);
  XML_SetCharacterDataHandler(parser, Reader::Text);
  // When parsing fails, the other fields keep what was read before the error, so check wellFormed
  // first.
  document.wellFormed = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  for (const char c : document.text) {
    // Counts each byte except UTF-8 continuation bytes (10xxxxxx), so C3 A9 is one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++document.textCharacters;
  }
  return document;
}

}  // namespace testing_support
