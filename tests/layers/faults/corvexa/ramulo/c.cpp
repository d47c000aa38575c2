// SPDX-License-Identifier: GPL-3.0-or-later
#include "corvexa/ramulo/c.h"

#include "corvexa/common/a.h"
