#include "RenderToolRig.h"

#include "vt/platform/PlatformTable.h"

#include <cmath>

// The render tool's --platforms and --write-platforms, run as a user runs them, on masters made
// from the real recordings the build makes.
struct PlatformPlaybacks : RenderTool
{
    juce::File material() const { return juce::File (VT_MATERIAL_DIR).getChildFile ("song-44100.wav"); }

    juce::var render (const juce::StringArray& settings, const juce::String& out = "master.wav")
    {
        juce::StringArray args { material().getFullPathName(), path (out.toRawUTF8()) };
        args.addArray (settings);
        args.addArray ({ "--json", "--platforms", "all" });
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return jsonOf (r.output);
    }
};

// Each platform's gain is its target less the master's integrated loudness (libebur128), with
// the turn-up limits held: Spotify raises a quiet master only until its true peak reaches -1
// dBTP; the services that only turn down never raise it.
TEST_F (PlatformPlaybacks, EachGainIsTheTargetLessTheLoudnessWithTheTurnUpLimits)
{
    const auto plain = render ({ "drive=0", "match=Off" }, "plain.wav");
    const double own = plain["input_loudness_lufs"];
    const auto table = vt::platform::PlatformTable::load (juce::File());
    struct Master
    {
        double lufs;
        juce::StringArray settings;
    };
    for (const auto& m : { Master { -6.0, { "match=Off", "ceiling=-1", "--true-peak", "-1", "--target-lufs", "-6" } },
                           Master { -9.0, { "match=Off", "ceiling=-1", "--true-peak", "-1", "--target-lufs", "-9" } },
                           Master { -14.0, { "drive=0", "match=Off", "out=" + juce::String (-14.0 - own, 1) } },
                           Master { -20.0, { "drive=0", "match=Off", "out=" + juce::String (-20.0 - own, 1) } } })
    {
        SCOPED_TRACE ("a master at " + juce::String (m.lufs) + " LUFS");
        const auto s = render (m.settings);
        const double lufs = s["output_loudness_lufs"], peak = s["output_true_peak_dbtp"];
        EXPECT_NEAR (lufs, m.lufs, 0.2);
        for (const auto& p : table.platforms())
        {
            SCOPED_TRACE (p.name.toStdString());
            const auto& figures = s["platforms"][juce::Identifier (p.name)];
            const double gain = figures["master"]["gain_db"];
            double expected = p.targetLufs - lufs;
            if (expected > 0.0 && p.turnUp == vt::platform::Platform::TurnUp::never)
                expected = 0.0;
            if (expected > 0.0 && p.turnUp == vt::platform::Platform::TurnUp::toTruePeak)
                expected = std::min (expected, std::max (0.0, -1.0 - peak));
            EXPECT_NEAR (gain, expected, 0.05);
            EXPECT_NEAR ((double) figures["loudness_given_up_lu"], std::max (0.0, lufs - p.targetLufs), 0.05);
            if (! p.limiter)
            {
                EXPECT_NEAR ((double) figures["master"]["playback_lufs"], lufs + gain, 0.05);
            }
        }
    }
}

// A service without a codec plays the master and the mix each at its own gain, sample for sample;
// Spotify Loud's limiter keeps a raised mix under its threshold; a user's own entry is heard.
TEST_F (PlatformPlaybacks, WritesEachPlaybackAtItsGainAndHearsTheUsersTable)
{
    const auto own = vt::platform::PlatformTable::userTableFile();
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    own.replaceWithText ("[Club]\ntarget = -10\nturn-up = always\nlimiter = -1 5 100\ncodec = none\nsource = a "
                         "test\nchecked = 2027-01-05\n\n[Tidal]\ntarget = -20\nturn-up = never\ncodec = none\nsource "
                         "= a test\nchecked = 2027-01-05\n");
    const auto playbacks = dir.getChildFile ("playbacks");
    playbacks.createDirectory();
    const auto r = runTool ({ material().getFullPathName(), path ("master.wav"), "drive=6", "ceiling=-1", "match=Off",
                              "--json", "--platforms", "tidal,club", "--write-platforms",
                              playbacks.getFullPathName() });
    own.deleteFile();
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto s = jsonOf (r.output);
    const double tidal = s["platforms"]["Tidal"]["master"]["gain_db"],
                 mixGain = s["platforms"]["Tidal"]["mix"]["gain_db"];
    EXPECT_NEAR (tidal, -20.0 - (double) s["output_loudness_lufs"], 1e-9); // the user's target
    EXPECT_NEAR (mixGain, -20.0 - (double) s["input_loudness_lufs"], 1e-9);

    const auto master = readAudio (juce::File (path ("master.wav"))), mix = readAudio (material());
    const auto played = readAudio (playbacks.getChildFile ("master.tidal.wav")),
               playedMix = readAudio (playbacks.getChildFile ("master.tidal.mix.wav"));
    ASSERT_EQ (played.getNumSamples(), master.getNumSamples());
    ASSERT_EQ (playedMix.getNumSamples(), mix.getNumSamples());
    const float g = (float) std::pow (10.0, tidal / 20.0), gm = (float) std::pow (10.0, mixGain / 20.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < master.getNumSamples(); i += 7)
        {
            ASSERT_NEAR (played.getSample (ch, i), master.getSample (ch, i) * g, 1e-6) << i;
            ASSERT_NEAR (playedMix.getSample (ch, i), mix.getSample (ch, i) * gm, 1e-6) << i;
        }

    // The club raises the mix past its limiter's threshold, which holds it.
    EXPECT_GT ((double) s["platforms"]["Club"]["mix"]["gain_db"], 0.0);
    EXPECT_GT ((double) s["platforms"]["Club"]["mix"]["limiter_max_reduction_db"], 0.5);
    const auto club = readAudio (playbacks.getChildFile ("master.club.mix.wav"));
    EXPECT_LE (club.getMagnitude (0, club.getNumSamples()), std::pow (10.0f, -1.0f / 20.0f));
}

// A wrong platform, a missing folder, a playback that would replace an input, a damaged user
// table: refused before anything is written, each saying why (exit 1, as every refusal).
TEST_F (PlatformPlaybacks, RefusesWhatItCannotDoSayingWhy)
{
    const auto in = material().getFullPathName(), out = path ("out.wav");
    struct Case
    {
        juce::StringArray args;
        const char* said;
    };
    for (const auto& c :
         { Case { { in, out, "--platforms", "napster" }, "no platform napster (the platforms: all, spotify" },
           Case { { in, out, "--platforms", "spotify,,tidal" }, "--platforms takes all or a comma-separated list" },
           Case { { in, out, "--write-platforms", dir.getFullPathName() }, "--write-platforms goes with --platforms" },
           Case { { in, "-", "--platforms", "all", "--write-platforms", dir.getFullPathName() },
                  "give the output a file name, not -" },
           Case { { in, out, "--platforms", "all", "--write-platforms", path ("nowhere") }, "no such folder" } })
    {
        SCOPED_TRACE (c.said);
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (c.said)) << r.output;
        EXPECT_FALSE (juce::File (out).exists());
    }
    // The output named so that its own playback would be written over the input.
    const auto song = dir.getChildFile ("song.spotify.wav");
    ASSERT_TRUE (material().copyFileTo (song));
    const auto replaced = runTool ({ song.getFullPathName(), path ("song.wav"), "--platforms", "spotify",
                                     "--write-platforms", dir.getFullPathName() });
    EXPECT_EQ (replaced.exitCode, 1);
    EXPECT_TRUE (replaced.output.contains ("would replace an audio file the job reads or writes")) << replaced.output;

    const auto own = vt::platform::PlatformTable::userTableFile();
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    own.replaceWithText ("[Spotify]\ntarget = loud\n");
    const auto damaged = runTool ({ in, out, "--platforms", "all" });
    own.deleteFile();
    EXPECT_EQ (damaged.exitCode, 1);
    EXPECT_TRUE (damaged.output.contains ("line 2: target is a loudness")) << damaged.output;
    EXPECT_FALSE (juce::File (out).exists());
}
