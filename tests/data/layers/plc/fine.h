// Allowed: the controller access uses the text helpers.
#include "text/text.h"
