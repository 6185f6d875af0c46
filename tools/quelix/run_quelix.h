// The quelix command line: what the tool's main runs, in a library so that
// a benchmark can run the same tool with its decoders in its own process.
#pragma once

// Parses the arguments, runs the subcommand and returns the exit status
// (0 rendered, 1 a file failed, 2 a usage error).
int RunQuelix(int argc, char **argv);
