// The run reaching into the Web API's private JSON header: the layer check must refuse it.
#include "plc/webapi/webapi_json.h"
