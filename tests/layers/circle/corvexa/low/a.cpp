// SPDX-License-Identifier: GPL-3.0-or-later
// Reaches up: this is the unit circle the check must see.
#include "corvexa/high/c.h"

#include <vector>
