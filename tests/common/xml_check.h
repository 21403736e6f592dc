// Whether a text is one well-formed XML document, by a real XML parser
// (expat), and how PRTG's EXE/XML sensor reads a result document.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

bool WellFormedXml(const std::string& document);

// A result document as PRTG's EXE/XML sensor takes it. PRTG reads the tag
// names in any letter case; they are kept here as written.
struct PrtgDocument {
  bool wellFormed = false;
  std::string root;                     // "Prtg"
  std::vector<std::string> topLevel;    // the root's child elements, in order
  std::string error;                    // the top-level Error's content
  std::string text;                     // the top-level Text's content, unescaped
  std::size_t textCharacters = 0;       // its characters (UTF-8 code points)
  // Elements that PRTG's EXE/XML format does not document, and documented
  // ones in a place where PRTG does not read them.
  std::vector<std::string> undocumented;
};

PrtgDocument ReadPrtgDocument(const std::string& document);

}  // namespace testing_support
