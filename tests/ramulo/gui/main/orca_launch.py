#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""orca_launch.py PREFS_DIR DEBUG_LOG

Starts Orca as its own command does with --debug, with neither a speech
server nor braille, but with its debug log written line by line (the command
leaves it to a block buffer, so that the last utterances would show only once
Orca logs more) and without ending the Orca of a parallel test: the command
stops every other Orca of the user, and refuses to start beside one."""
import sys

from orca import debug

prefs, log = sys.argv[1], sys.argv[2]
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log, "w", buffering=1)

from orca import orca  # noqa: E402  (after the log is set up, as Orca's command does)

if hasattr(orca, "getSettingsManager"):  # Orca 43 (Debian 12)
    manager = orca.getSettingsManager()
    prefs_dir = manager.getPrefsDir
else:  # Orca 47 and later (Debian 13)
    from orca import settings_manager  # noqa: E402

    manager = settings_manager.get_manager()
    prefs_dir = manager.get_prefs_dir
# Speech stays on, since Orca 48 drops the messages of a script
# (notifications among them) while it is off, but without a speech server:
# no sound server is needed, and Orca still logs each utterance.
manager.activate(prefs, {"enableSpeech": True, "speechServerFactory": "", "enableBraille": False})
sys.path.insert(0, prefs_dir())
sys.exit(orca.main())
