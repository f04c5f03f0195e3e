#pragma once

// Runs the application's event loop until it quits (the last window closed, quit()) or the
// process is asked to end by SIGTERM or SIGINT, then ends the log session, so the log always
// shows "Log session ended" for a process that ended normally. Gives the loop's exit code.
int mkExecEndingLogSession();
