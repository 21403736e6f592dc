// A controller source one folder down that knows the report: refused like one at the top.
#include "plc/fine.h"
#include "report/scan_result.h"
