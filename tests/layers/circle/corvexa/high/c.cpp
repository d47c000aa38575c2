// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/high/c.h"

#include "corvexa/low/a.h"
