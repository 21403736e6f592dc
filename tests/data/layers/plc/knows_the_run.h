// A controller request that knows the run: the layer check must refuse it.
#include "plc/fine.h"
#include "run/run_state.h"
