// SPDX-License-Identifier: GPL-3.0-or-later
// Reaches up a layer, which closes a circle of units too.
#include "corvexa/ramulo/c.h"

#include <vector>
