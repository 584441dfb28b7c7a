#pragma once

// The client side of a command: reach the running instance (starting it hidden, as the
// log-on start does, when none runs), send the command, print the answer on standard
// output and any failure as one line on standard error. Returns the exit code
// (scriptexit). Needs a QCoreApplication. Reaching the instance (and starting it) takes
// at most 30 s, its answer at most 15 s more.
//
// `mayStart` false: when no instance runs, nothing is started and the command fails
// (exit 4), as completing a mode name in the shell must never start the program.

#include "app/scriptcommand.h"

int runScriptCommand(const ScriptCommand &command, bool mayStart = true);
