/*
 * Turns finished results into what the tool prints: a text summary, the same facts as JSON, and a
 * table with one row per file for a batch. The text is built top to bottom, with the codec and
 * platform parts supplied by helpers that bring their own leading line breaks and return nothing
 * when unused. Limits and targets that were not asked for are marked by non-finite values, which
 * the text skips and the JSON writes as null. Nothing is measured here, so the summary must be
 * complete before it arrives.
 */
#include "cli/Report.h"

#include "cli/PlatformReport.h"
#include "core/Numbers.h"

#include <cmath>

namespace vt::render
{

namespace
{
// A JSON number, or null where the level is minus infinity (silence).
juce::var levelVar (double db)
{
    // The test also turns a NaN into null, as JSON can hold neither.
    return std::isfinite (db) ? juce::var (db) : juce::var();
}

// The codecs' lines of the summary: each decode's figures, the codec-safe delivery's and the
// decodes written, each line led by a line break.
juce::String codecLines (const Summary& s)
{
    auto db = [] (float v) { return juce::String (v, 2) + " dB"; };
    juce::String t;
    if (! s.codecs.empty())
    {
        t << "\ncodec check:        decoded    sample peak    true peak  over 0 dBFS  over ceiling     worst at";
        // The paddings line the figures up under the heading above, so a changed width has to be
        // changed in both places.
        for (const auto& c : s.codecs)
            t << "\n  " << c.codec.paddedRight (' ', 27) << levelText (c.samplePeakDb, 2).paddedLeft (' ', 7) << " dBFS"
              << levelText (c.truePeakDb, 2).paddedLeft (' ', 8) << " dBTP"
              << juce::String (c.clippedSamples).paddedLeft (' ', 13)
              << juce::String (c.overCeilingSamples).paddedLeft (' ', 14)
              << juce::String (c.worstAtSeconds, 3).paddedLeft (' ', 11) << " s"
              << (c.converted
                      ? "  (through " + vt::presets::plainNumber ((float) (c.codecRate / 1000.0)) + " kHz by libsoxr)"
                      : juce::String());
    }
    // No passes means that codec-safe did not run, and its lines are left out. A delivery that did
    // not settle is still reported, with the decodes that remain over the limit.
    if (s.codecSafePasses > 0)
        t << "\ncodec-safe:         " << s.codecSafePasses << (s.codecSafePasses == 1 ? " render" : " renders")
          << ", the limit lowered locally by up to " << db (s.codecSafeDeepestDipDb) << ", loudness cost "
          << juce::String (s.codecSafeCostLu, 2) << " LU"
          << (s.codecSafeSettled ? juce::String()
                                 : "\n                    NOT SETTLED, written anyway: "
                                       + decodesOverTheLimit (s.codecs, s.truePeakLimitDb));
    // The first path stands beside the heading and later ones are indented by the same 20
    // characters, so the paths form one column.
    for (size_t i = 0; i < s.decodes.size(); ++i)
        t << (i == 0 ? "\ndecodes:            " : "\n                    ") << s.decodes[i].getFullPathName();
    return t;
}

// Each codec's figures by its name, and where its decode was written.
juce::var codecsObject (const Summary& s)
{
    auto* codecs = new juce::DynamicObject();
    for (size_t i = 0; i < s.codecs.size(); ++i)
    {
        const auto& c = s.codecs[i];
        auto* f = new juce::DynamicObject();
        f->setProperty ("sample_peak_dbfs", levelVar (c.samplePeakDb));
        f->setProperty ("true_peak_dbtp", levelVar (c.truePeakDb));
        f->setProperty ("clipped_samples", c.clippedSamples);
        f->setProperty ("over_ceiling_samples", c.overCeilingSamples);
        f->setProperty ("worst_at_s", c.worstAtSeconds);
        f->setProperty ("codec_rate", c.codecRate);
        // Decodes are matched to codecs by position, so both lists must be in the same order. The
        // bound covers a run that wrote no decodes: the key is then missing.
        if (i < s.decodes.size())
            f->setProperty ("decode_file", s.decodes[i].getFullPathName());
        // Keyed by the codec's text, so a second entry with the same text would replace the first.
        codecs->setProperty (c.codec, juce::var (f));
    }
    return juce::var (codecs);
}
} // namespace

juce::String summaryText (const Summary& s, const juce::String& mode)
{
    auto db = [] (float v) { return juce::String (v, 2) + " dB"; };
    // Name, input and output are padded to fixed widths so that the rows line up under the "input"
    // and "output" headings; a longer value is not cut but shifts the rest of its row.
    auto row = [] (const char* what, double in, double out, const char* unit, int decimals)
    {
        return juce::String (what).paddedRight (' ', 20) + levelText (in, decimals).paddedLeft (' ', 8) + " "
               + juce::String (unit).paddedRight (' ', 5) + " -> " + levelText (out, decimals).paddedLeft (' ', 8) + " "
               + unit + "\n";
    };
    juce::String t;
    // The length is samples over rate, divided as doubles: 441000 samples at 44100 Hz read as
    // 10.00 s.
    t << "mode:               " << mode << "\n"
      << "audio:              " << juce::String ((double) s.samples / s.sampleRate, 2) << " s, " << s.channels
      << (s.channels == 1 ? " channel, " : " channels, ") << juce::String (s.sampleRate, 0) << " Hz\n"
      << "                       input          output\n"
      << row ("sample peak:", s.in.samplePeakDb, s.out.samplePeakDb, "dBFS", 2)
      << row ("true peak:", s.in.truePeakDb, s.out.truePeakDb, "dBTP", 2)
      << row ("loudness:", s.in.integratedLufs, s.out.integratedLufs, "LUFS", 1)
      << row ("loudness range:", s.in.rangeLu, s.out.rangeLu, "LU", 1)
      << "largest reduction:  " << db (s.maxReductionDb) << " (clip curve)";
    // The split into groups is printed for this exact mode text only, so renaming the mode would
    // silently drop it. Indices 0, 1 and 2 are low, mid and high.
    if (mode == "Multiband")
        t << ", low " << db (s.maxGroupReductionDb[0]) << ", mid " << db (s.maxGroupReductionDb[1]) << ", high "
          << db (s.maxGroupReductionDb[2]);
    // A non-finite target means that none was asked for; the drive and the passes are then not
    // shown either.
    if (std::isfinite (s.targetLufs))
        t << "\nloudness target:    " << juce::String (s.targetLufs, 1) << " LUFS, reached with drive "
          << juce::String (s.chosenDriveDb, 2) << " dB in " << s.targetPasses
          << (s.targetPasses == 1 ? " pass" : " passes");
    // The limiter's reduction is tied to the limit, so it appears only where a limit was set.
    if (std::isfinite (s.truePeakLimitDb))
        t << "\ntrue-peak limit:    " << juce::String (s.truePeakLimitDb, 1) << " dBTP, largest limiter reduction "
          << db (s.limiterMaxReductionDb);
    if (s.repairedInputSamples > 0)
        t << "\ninput repaired:     " << s.repairedInputSamples << " samples beyond +-32768 limited";
    // The delivered ceiling is a linear amplitude and is turned into decibels here: 1.0 gives 0 dB
    // and 0.5 about -6.02 dB. It must be above zero for the logarithm to be finite.
    if (s.converted())
        t << "\nrate conversion:    " << vt::presets::plainNumber ((float) (s.sampleRate / 1000.0)) << " kHz -> "
          << vt::presets::plainNumber ((float) (s.writtenRate / 1000.0))
          << " kHz by libsoxr (very high quality), then the ceiling ("
          << levelText (20.0 * std::log10 (s.deliveredCeiling), 2)
          << " dBFS) held again by a look-ahead gain (largest reduction " << db (s.deliveredCeilingReductionDb) << ")";
    // A depth of 32 is read as float and gets no word on rounding. Other depths end in "rounded"
    // unless dither was applied, which is tested first.
    t << "\nwritten:            " << (s.flac ? "FLAC, " : "WAV, ")
      << vt::presets::plainNumber ((float) (s.writtenRate / 1000.0)) << " kHz, "
      << (s.bits == 32 ? juce::String ("32-bit float") : juce::String (s.bits) + "-bit")
      << (s.dither       ? ", TPDF dither (fixed seed)"
          : s.bits == 32 ? ""
                         : ", rounded");
    // The reduction is given for the look-ahead gain alone, as a clamp has no gain figure to
    // report.
    t << "\noversampling:       " << s.oversampling << "x, ceiling held by "
      << (s.cleanCeiling ? "a look-ahead gain (largest reduction " + db (s.ceilingMaxReductionDb) + ")"
                         : juce::String ("a clamp"));
    // Both parts start with a line break and end without one, so they fit between the lines around
    // them even when empty.
    t << codecLines (s) << platformLines (s);
    if (s.plot != juce::File())
        t << "\npicture:            " << s.plot.getFullPathName();
    // The text ends with a line break from here on, unlike the parts before it, which each lead
    // with theirs.
    t << "\nlatency:            " << s.latency << " samples (compensated in the output)\n"
      << "render speed:       " << juce::String (s.speed, 1) << " x real time\n";
    return t;
}

juce::var summaryObject (const Summary& s, const juce::String& mode)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("mode", mode);
    o->setProperty ("sample_rate", s.sampleRate);
    o->setProperty ("channels", s.channels);
    o->setProperty ("samples", s.samples);
    // Levels pass through levelVar because silence measures as minus infinity. The loudness ranges
    // below are written as they are, so they have to be finite already.
    o->setProperty ("input_peak_dbfs", levelVar (s.in.samplePeakDb));
    o->setProperty ("output_peak_dbfs", levelVar (s.out.samplePeakDb));
    o->setProperty ("input_true_peak_dbtp", levelVar (s.in.truePeakDb));
    o->setProperty ("output_true_peak_dbtp", levelVar (s.out.truePeakDb));
    o->setProperty ("input_loudness_lufs", levelVar (s.in.integratedLufs));
    o->setProperty ("output_loudness_lufs", levelVar (s.out.integratedLufs));
    o->setProperty ("input_loudness_range_lu", s.in.rangeLu);
    o->setProperty ("output_loudness_range_lu", s.out.rangeLu);
    o->setProperty ("max_reduction_db", s.maxReductionDb);
    juce::Array<juce::var> groups;
    // Written in every mode, unlike the text summary, which shows the groups for Multiband alone.
    for (float g : s.maxGroupReductionDb)
        groups.add (g);
    o->setProperty ("max_group_reduction_db", groups);
    o->setProperty ("latency_samples", s.latency);
    // The keys that depend on a conversion are present either way and hold null without one, so a
    // reader can tell "not converted" from a missing key.
    const bool converted = s.converted();
    o->setProperty ("format", s.flac ? "FLAC" : s.bits == 32 ? "WAV float" : "WAV");
    o->setProperty ("rate", s.writtenRate);
    o->setProperty ("rate_converted_by", converted ? juce::var ("libsoxr VHQ") : juce::var());
    // The same linear to decibel step as in the text, but unrounded.
    o->setProperty ("delivered_ceiling_dbfs",
                    converted ? levelVar (20.0 * std::log10 (s.deliveredCeiling)) : juce::var());
    o->setProperty ("delivered_ceiling_max_reduction_db",
                    converted ? juce::var (s.deliveredCeilingReductionDb) : juce::var());
    o->setProperty ("bits", s.bits);
    o->setProperty ("dither", s.dither ? juce::var ("TPDF") : juce::var());
    o->setProperty ("oversampling", s.oversampling);
    o->setProperty ("ceiling_held_by", s.cleanCeiling ? "look-ahead gain" : "clamp");
    o->setProperty ("ceiling_max_reduction_db", s.cleanCeiling ? juce::var (s.ceilingMaxReductionDb) : juce::var());
    o->setProperty ("repaired_input_samples", s.repairedInputSamples);
    // Null stands for "no limit set". The limiter's reduction below follows the same test, so a
    // zero there means a limiter that had nothing to do.
    o->setProperty ("true_peak_limit_dbtp",
                    std::isfinite (s.truePeakLimitDb) ? juce::var (s.truePeakLimitDb) : juce::var());
    o->setProperty ("limiter_max_reduction_db",
                    std::isfinite (s.truePeakLimitDb) ? juce::var (s.limiterMaxReductionDb) : juce::var());
    o->setProperty ("target_lufs", std::isfinite (s.targetLufs) ? juce::var (s.targetLufs) : juce::var());
    // Tested on the drive's own value and not on the target, so the two keys can be null
    // independently.
    o->setProperty ("chosen_drive_db", std::isfinite (s.chosenDriveDb) ? juce::var (s.chosenDriveDb) : juce::var());
    o->setProperty ("target_passes", std::isfinite (s.targetLufs) ? juce::var (s.targetPasses) : juce::var());
    // From here on the optional parts are left out altogether instead of being null: codecs,
    // codec_safe, platforms and plot.
    if (! s.codecs.empty())
        o->setProperty ("codecs", codecsObject (s));
    if (s.codecSafePasses > 0)
    {
        auto* safe = new juce::DynamicObject();
        safe->setProperty ("passes", s.codecSafePasses);
        safe->setProperty ("loudness_cost_lu", s.codecSafeCostLu);
        safe->setProperty ("deepest_dip_db", s.codecSafeDeepestDipDb);
        safe->setProperty ("decodes", s.codecSafeDecodes);
        safe->setProperty ("settled", s.codecSafeSettled);
        // Each codec still over the limit, by how much (dB; samples beyond full scale count as over).
        auto* over = new juce::DynamicObject();
        // With a limit of -1.0, a decode at -0.7 gives 0.3. One whose true peak is within the
        // limit but which keepsToLimit still refuses gives 0.0, so being listed is what marks a
        // codec as over, not the size of the number.
        for (const auto& c : s.codecs)
            if (! keepsToLimit (c, s.truePeakLimitDb))
                over->setProperty (c.codec, std::max (0.0, c.truePeakDb - s.truePeakLimitDb));
        // Stays an empty object when all codecs keep to the limit.
        safe->setProperty ("still_over_db", juce::var (over));
        o->setProperty ("codec_safe", juce::var (safe));
    }
    if (! s.platforms.empty())
        o->setProperty ("platforms", platformsObject (s));
    o->setProperty ("speed_x_realtime", s.speed);
    if (s.plot != juce::File())
        o->setProperty ("plot", s.plot.getFullPathName());
    return juce::var (o);
}

juce::String summaryJson (const Summary& s, const juce::String& mode)
{
    // The flag asks for the whole object on a single line, so a program can read one summary per
    // line.
    return juce::JSON::toString (summaryObject (s, mode), true);
}

juce::String resultTable (const std::vector<FileResult>& results)
{
    // Starts at the width of the heading "file" and grows to the longest input name, with failed
    // and skipped files counted too, since their names share the column.
    int nameWidth = 4;
    for (const auto& r : results)
        nameWidth = std::max (nameWidth, r.file.input.getFileName().length());

    // Pads on the left so that the figures end in the same column; the widths in the heading and
    // in the rows below must agree.
    auto cell = [] (const juce::String& text, int width) { return text.paddedLeft (' ', width); };
    juce::String t;
    t << juce::String ("file").paddedRight (' ', nameWidth) << "  result " << cell ("in LUFS", 9)
      << cell ("out LUFS", 9) << cell ("out dBTP", 9) << cell ("out dBFS", 9) << cell ("clip dB", 8) << "\n";
    for (const auto& r : results)
    {
        t << r.file.input.getFileName().paddedRight (' ', nameWidth) << "  ";
        // A failure is looked at before a skip, and both leave the loop before the summary is
        // read, so its figures need not be filled in for them.
        if (r.error.isNotEmpty())
        {
            t << "FAILED  " << r.error << "\n";
            continue;
        }
        if (r.skipped)
        {
            t << "skipped (already there)\n";
            continue;
        }
        // Both result words are padded to 7 characters, which with the two blanks after the name
        // matches the 9 of "  result " in the heading. The flag is read whether or not codec-safe
        // ran, so it must be true for an ordinary render, or the row would say "over".
        const auto& s = r.summary;
        // "over": written with --codec-safe-best, some decode still above the limit.
        t << (s.codecSafeSettled ? "ok     " : "over   ") << cell (levelText (s.in.integratedLufs), 9)
          << cell (levelText (s.out.integratedLufs), 9) << cell (levelText (s.out.truePeakDb, 2), 9)
          << cell (levelText (s.out.samplePeakDb, 2), 9) << cell (juce::String (s.maxReductionDb, 1), 8) << "\n";
    }
    return t;
}

} // namespace vt::render
