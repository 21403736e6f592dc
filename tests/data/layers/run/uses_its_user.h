#pragma once
#include "run/used_by_its_user.h"
