#pragma once

#include "files/Dither.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <sys/types.h>

namespace vt::render
{

// Where a file lives on disk: two paths name the same file (through links, "..", or a
// case-insensitive mount) exactly when these agree.
struct FileIdentity
{
    dev_t device;
    ino_t inode;
};

std::optional<FileIdentity> identityOf (const juce::File& file);
bool sameIdentity (const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);

// The same file on disk, however the two paths reach it (links, a case-insensitive mount).
bool isSameFile (const juce::File& a, const juce::File& b);

// Opens a WAV, AIFF or FLAC file whose header can be trusted: a rate of 8 kHz ... 768 kHz, one
// or two channels, and no more audio claimed than the file holds (a FLAC file is decoded once
// in full and its checksums checked). Otherwise says why not.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error);

// The first sample that is not a finite number among the first `count` of each channel, or -1.
int firstNonFinite (const juce::AudioBuffer<float>& block, int count);

// Writes samples [start, start + n) of the block; an integer file's samples are rounded to the
// nearest step (after the dither's value, if given), and the block is left holding exactly
// what the file holds. With dither, no sample lands on a step above `peak` (linear).
bool writeBlock (juce::AudioFormatWriter& writer, juce::AudioBuffer<float>& block, int start, int n,
                 TpdfDither* dither = nullptr, float peak = 1.0f);

// An output named *.flac is written as FLAC, any other as WAV.
bool isFlacOutput (const juce::File& output);

// A writer into `temp` in the format the output's name asks for; empty where it cannot start
// (error says why).
std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& output, const juce::File& temp, double rate,
                                                       int channels, int bits, juce::String& error);

// Writes a whole file (FLAC where its name says so, else WAV) next to the target and moves it
// into place only when complete.
juce::String writeAudioFile (const juce::File& file, juce::AudioBuffer<float> audio, double rate, int bits);

} // namespace vt::render
