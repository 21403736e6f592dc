// A Web API header that hands its answers out as JSON: its callers would
// need the JSON library too. The layer check must refuse it.
#include <nlohmann/json.hpp>
