// Allowed: the Web API's private header is the one that includes the JSON library.
#include <nlohmann/json.hpp>
