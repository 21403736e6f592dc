// Whether a text is one well-formed XML document, by a real XML parser (expat).
#pragma once

#include <string>

namespace testing_support {

bool WellFormedXml(const std::string& document);

}  // namespace testing_support
