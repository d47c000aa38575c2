// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "corvexa/common/param/core/group.h"

#include <memory>

namespace corvexa::ramulo::params {

// A new tree of the eleven tree-inference settings, every value at its default,
// under the Groups "sequence", "model" and "topology". Each call builds a tree of
// its own.
std::unique_ptr<param::Group> params();

} // namespace corvexa::ramulo::params
