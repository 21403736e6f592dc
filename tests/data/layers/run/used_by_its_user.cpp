#include "run/uses_its_user.h"
