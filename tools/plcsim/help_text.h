// What plcsim says about its own command line: the synopsis that goes with
// every complaint, and the whole description that --help prints.
#pragma once

#include <string>

namespace plcsim {

// The usage lines, each ending in a line feed.
std::string Synopsis();

// The usage lines followed by every option with its meaning.
std::string HelpText();

}  // namespace plcsim
