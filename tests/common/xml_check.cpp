#include "common/xml_check.h"

#include <expat.h>

namespace testing_support {

bool WellFormedXml(const std::string& document) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

}  // namespace testing_support
