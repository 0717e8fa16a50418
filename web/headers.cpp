#include "web/headers.h"
