// vt-clipper-render: clips audio files through the plug-in's own processor.
#include "cli/CommandLine.h"

int main (int argc, char** argv)
{
    return vt::render::runCommandLine (argc, argv);
}
