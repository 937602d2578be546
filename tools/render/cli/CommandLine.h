#pragma once

namespace vt::render
{

// The whole tool: reads the arguments, renders, prints and gives the exit status. The one part
// of the tool that sees the process (its arguments, standard streams, signals and exit codes).
int runCommandLine (int argc, char** argv);

} // namespace vt::render
