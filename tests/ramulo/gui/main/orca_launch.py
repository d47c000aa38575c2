#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""orca_launch.py PREFS_DIR DEBUG_LOG

Starts Orca as its own command does with --debug, speech and braille off,
but with its debug log written line by line (the command leaves it to a
block buffer, so that the last utterances would show only once Orca logs
more) and without ending the Orca of a parallel test: the command stops
every other Orca of the user, and refuses to start beside one."""
import sys

from orca import debug

prefs, log = sys.argv[1], sys.argv[2]
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log, "w", buffering=1)

from orca import orca  # noqa: E402  (after the log is set up, as Orca's command does)

manager = orca.getSettingsManager()
# With speech off Orca needs no sound server, and still logs each utterance.
manager.activate(prefs, {"enableSpeech": False, "enableBraille": False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
