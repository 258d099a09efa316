#include "varncontrol.h"
