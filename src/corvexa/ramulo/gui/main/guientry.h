// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvexa::ramulo::gui {

// The GUI entry: makes the application and the window, runs the event loop
// and returns its result, the process's exit code.
int main(int &argc, char **argv);

} // namespace corvexa::ramulo::gui
