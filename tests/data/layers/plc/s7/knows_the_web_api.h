// An S7 request that knows the Web API road: the layer check must refuse it.
#include "plc/fine.h"
#include "plc/webapi/protocol.h"
