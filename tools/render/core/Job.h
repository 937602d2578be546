#pragma once

#include "core/RenderSettings.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vt::render
{

// One file to render: where from and where to.
struct FileJob
{
    juce::File input, output;
};

// What the run does with the files, apart from how each is rendered: which they are, how many
// go at once, where the audio and the report go, or the demo signal instead.
struct RunOptions
{
    std::vector<FileJob> files; // one for IN OUT; one per input with --out-dir
    bool batch = false; // --out-dir: report per file and as a table
    int jobs = 1; // files rendered at once in a batch
    bool skipExisting = false; // --skip-existing: leave outputs that are there already
    bool json = false;
    bool flacBatch = false; // --flac: a batch writes FLAC files
    juce::String codecNote; // what the codec list leaves out, and why
    bool inputFromPipe = false; // "-" as the input: standard input
    bool outputToPipe = false; // "-" as the output: a WAV stream on standard output
    juce::File demoOutput; // set: write the demo signal there instead of rendering
    bool songDemo = false; // --song: the song rather than the drum loop

    // Files of a batch rendered side by side, each taking a core of its own.
    bool rendersFilesAtOnce() const noexcept { return batch && jobs > 1; }
    // An output is moved into place only when complete, so with --skip-existing one that is
    // there is finished and is left as it is.
    bool skips (const FileJob& file) const { return skipExisting && ! outputToPipe && file.output.existsAsFile(); }
};

// What the command line asks for: the run, and the render of each of its files.
struct Job
{
    RunOptions run;
    RenderSettings render;
};

} // namespace vt::render
