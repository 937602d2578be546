// vt-clipper-render: clips an audio file through the plug-in's own processor.
#include "RenderJob.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
// Gives back 1 so that main can end with `return fail (...)`. The message goes to standard error,
// which keeps standard output for the summary.
int fail (const juce::String& message)
{
    std::cerr << "vt-clipper-render: " << message << std::endl;
    return 1;
}

void showProgress (double fraction)
{
    // The fraction has to lie between 0 and 1, since both repeat counts come from it: 0.5 gives 20
    // hashes, 20 spaces and 50%.
    const int width = 40;
    const int filled = (int) (fraction * width);
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), ' ').c_str(), (int) (fraction * 100.0));
    // The carriage return redraws the same line each time, so the line is ended just once, at
    // completion.
    if (fraction >= 1.0)
        std::fprintf (stderr, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    // Declared before the processor so that it is destroyed after it.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    ClipperProcessor processor;
    const auto parsed = vt::render::parseArguments (args, processor);
    if (! parsed.job)
        return fail (parsed.error);
    const auto& job = *parsed.job;

    if (job.demoOutput != juce::File())
    {
        if (auto error = vt::render::writeDemo (job.demoOutput); error.isNotEmpty())
            return fail (error);
        std::cout << "wrote " << job.demoOutput.getFullPathName() << std::endl;
        return 0;
    }

    vt::render::Summary summary;
    std::function<void (double)> progress;
    // Left empty when standard error is redirected, so that no progress bars land in a log file.
    if (isatty (STDERR_FILENO))
        progress = showProgress;
    if (auto error = vt::render::render (job, processor, summary, progress); error.isNotEmpty())
        return fail (error);

    const auto mode = processor.apvts.getParameter ("mode")->getCurrentValueAsText();
    std::cout << (job.json ? vt::render::summaryJson (summary, mode) : vt::render::summaryText (summary, mode))
              << std::endl;
    return 0;
}
