#pragma once

// The render tool run as a user runs it, with a folder of its own for each test.

#include "BuildPaths.h"
#include "tools/DemoSignal.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

struct Run
{
    int exitCode;
    juce::String output;
};

// Runs a program as a user would, and collects what it prints.
inline Run runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "could not start " + command[0] };
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

// Runs the built render tool.
inline Run runTool (const juce::StringArray& args)
{
    auto command = VT_RENDER_COMMAND;
    command.addArray (args);
    return runCommand (command);
}

// Starts the render tool as a terminal would (Ctrl-C, kill and SIGPIPE at their default dispositions,
// what it prints thrown away) and gives its process id, -1 where it did not start.
inline pid_t startTool (const juce::StringArray& args)
{
    std::vector<std::string> words;
    for (const auto& w : VT_RENDER_COMMAND)
        words.push_back (w.toStdString());
    for (const auto& a : args)
        words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t signals;
    sigemptyset (&signals);
    posix_spawnattr_setsigmask (&attr, &signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGPIPE);
    posix_spawnattr_setsigdefault (&attr, &signals);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], &files, &attr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attr);
    return pid;
}

// What a tool printed, without the line a Debug build of JUCE prints first ("JUCE v8.0.6").
inline juce::String withoutDebugBanner (const juce::String& output)
{
    return output.startsWith ("JUCE v") ? output.fromFirstOccurrenceOf ("\n", false, false) : output;
}

inline juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr, int* bits = nullptr,
                                           bool* isFloat = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    if (isFloat != nullptr)
        *isFloat = reader->usesFloatingPointData;
    return b;
}

inline juce::AudioBuffer<float> randomNoise (int channels, int n)
{
    juce::Random random (5);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, random.nextFloat() - 0.5f);
    return b;
}

// The tool's --json summary, after whatever it printed before it.
inline juce::var jsonOf (const juce::String& output)
{
    return juce::JSON::parse (output.fromFirstOccurrenceOf ("{", true, false));
}

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                        juce::AudioFormat&& format, int bits = 24)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct RenderTool : ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File dir, demo;

    void SetUp() override
    {
        dir = folder.getFile();
        dir.createDirectory();
        demo = dir.getChildFile ("demo.wav");
        const auto r = runTool ({ "--write-demo", demo.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    // The demo song's first three seconds (drums, bass and chords, loud enough for the codecs to
    // go over) as song.wav, 24-bit at 48 kHz.
    juce::File writeSongExcerpt()
    {
        const auto full = dir.getChildFile ("song8.wav");
        EXPECT_EQ (runTool ({ "--write-demo", full.getFullPathName(), "--song" }).exitCode, 0);
        auto audio = readAudio (full);
        audio.setSize (audio.getNumChannels(), 3 * 48000, true);
        const auto excerpt = dir.getChildFile ("song.wav");
        writeAudio (excerpt, audio, 48000.0, juce::WavAudioFormat(), 24);
        return excerpt;
    }
};
