/*
 * Tests how a streaming platform's loudness rules are read from text, turned into a playback gain,
 * applied by a limiter and shown as rows in the window. Most tests share one built-in table,
 * loaded once and looked up by name, so a change to an entry there can fail the gain and readout
 * checks as well as the table's own. The limiter test stands apart: it feeds a known signal
 * through and recovers the gain curve by dividing output by input. Tests that need a user's table
 * write it to a temporary file and delete it themselves.
 */
#include "Processor/window/PlatformReadout.h"
#include "vt/dsp/PlaybackLimiter.h"
#include "vt/platform/PlatformTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using vt::platform::Platform;
using vt::platform::PlatformTable;

namespace
{
// Loaded on the first call and kept for the whole run. The empty juce::File means no user table,
// so the entries are the built-in ones. References into it stay valid between tests.
const PlatformTable& builtIn()
{
    static const auto table = PlatformTable::load (juce::File());
    return table;
}

// An unknown name records a failure and yields a default Platform, so the calling test goes on to
// its other checks instead of dereferencing null. That fallback is static because a reference to
// it is returned.
const Platform& named (const char* name)
{
    const auto* p = builtIn().find (name);
    EXPECT_NE (p, nullptr) << name;
    static const Platform none;
    return p != nullptr ? *p : none;
}

// The caller deletes the file when done with it.
juce::File writeTemporary (const juce::String& text)
{
    const auto file = juce::File::createTempFile ("platforms.txt");
    file.replaceWithText (text);
    return file;
}
} // namespace

// The services as they publish their rules, each with its source and the day it was checked.
TEST (PlatformTable, TheBuiltInTableHoldsEachServicesRules)
{
    EXPECT_TRUE (builtIn().userError().isEmpty());
    for (const auto& p : builtIn().platforms())
    {
        SCOPED_TRACE (p.name.toStdString());
        EXPECT_TRUE (p.source.isNotEmpty());
        // The form is that of 2027-01-04: ten characters with dashes at indexes 4 and 7, and
        // digits once the dashes are taken out.
        EXPECT_TRUE (p.checked.length() == 10 && p.checked[4] == '-' && p.checked[7] == '-'
                     && p.checked.removeCharacters ("-").containsOnly ("0123456789"))
            << p.checked;
    }
    // An empty codec means the platform has none. The limiter flag covers only its presence; the
    // one limiter's numbers are checked after the loop.
    struct Expected
    {
        const char* name;
        double target;
        Platform::TurnUp turnUp;
        bool limiter;
        const char* codec;
    };
    using T = Platform::TurnUp;
    for (const auto& e :
         { Expected { "Spotify", -14, T::toTruePeak, false, "vorbis-q5" },
           Expected { "Spotify Loud", -11, T::always, true, "vorbis-q5" },
           Expected { "Spotify Quiet", -19, T::toTruePeak, false, "vorbis-q5" },
           Expected { "Apple Music", -16, T::never, false, "aac-256" },
           Expected { "YouTube", -14, T::never, false, "opus-160" }, Expected { "Tidal", -14, T::never, false, "" },
           Expected { "Amazon Music", -14, T::never, false, "" },
           Expected { "Deezer", -15, T::never, false, "mp3-320" },
           Expected { "AES TD1008", -16, T::toTruePeak, false, "" } })
    {
        SCOPED_TRACE (e.name);
        const auto& p = named (e.name);
        // Exact comparison holds because the targets are whole numbers, which a double represents
        // without rounding.
        EXPECT_EQ (p.targetLufs, e.target);
        EXPECT_EQ (p.turnUp, e.turnUp);
        EXPECT_EQ (p.limiter.has_value(), e.limiter);
        EXPECT_EQ (p.codec, e.codec);
    }
    const auto& loud = *named ("Spotify Loud").limiter;
    EXPECT_EQ (loud.thresholdDb, -1.0);
    EXPECT_EQ (loud.attackMs, 5.0);
    EXPECT_EQ (loud.releaseMs, 100.0);
    EXPECT_EQ (named ("Spotify").turnUpPeakDb, -1.0);
}

// Loud masters are turned down to the target everywhere; quiet ones up only as each service does.
TEST (PlatformGain, TurnsDownToTheTargetAndUpOnlyAsEachServiceDoes)
{
    struct Case
    {
        const char* platform;
        double lufs, truePeak, gain;
    };
    // The wanted gain is target minus loudness: -14 - (-6) = -8. Under toTruePeak a rise is also
    // capped by the room below the peak limit: at -20 LUFS Spotify wants +6, but a -5 dB peak
    // leaves -1 - (-5) = 4, while a -12 dB peak leaves 11 and the full 6 is given. With a 0.5 dB
    // peak the room is -1.5, and the gain stops at 0. Spotify Loud rises by 9 whatever the peak.
    for (const auto& c : { Case { "Spotify", -6.0, -0.2, -8.0 }, Case { "Spotify", -9.0, -1.0, -5.0 },
                           Case { "Spotify", -14.0, -1.0, 0.0 },
                           // Spotify's own example: -20 LUFS with a -5 dB peak is raised to -16 only.
                           Case { "Spotify", -20.0, -5.0, 4.0 }, Case { "Spotify", -20.0, -12.0, 6.0 },
                           Case { "Spotify", -20.0, 0.5, 0.0 }, // over the limit already: not turned down for it
                           Case { "Spotify Loud", -20.0, -1.0, 9.0 }, Case { "Spotify Quiet", -9.0, -1.0, -10.0 },
                           Case { "YouTube", -20.0, -12.0, 0.0 }, Case { "Tidal", -20.0, -12.0, 0.0 },
                           Case { "Tidal", -9.0, -1.0, -5.0 }, Case { "Apple Music", -9.0, -1.0, -7.0 },
                           Case { "Deezer", -6.0, 0.0, -9.0 }, Case { "AES TD1008", -20.0, -8.0, 4.0 } })
    {
        SCOPED_TRACE (juce::String (c.platform) + " at " + juce::String (c.lufs) + " LUFS");
        EXPECT_NEAR (vt::platform::platformGainDb (named (c.platform), c.lufs, c.truePeak), c.gain, 1e-12);
    }
    // Silence measures as minus infinity, and target minus that would be an infinite gain. Spotify
    // Loud is the telling case, since its rise has no peak cap to hold it back.
    EXPECT_EQ (vt::platform::platformGainDb (named ("Spotify Loud"), -HUGE_VAL, -HUGE_VAL), 0.0); // silence
}

// A table with a fault is refused whole, saying where and why.
TEST (PlatformTable, RefusesADamagedTableSayingWhere)
{
    const juce::String whole
        = "[Mine]\ntarget = -14\nturn-up = never\ncodec = none\nsource = me\nchecked = 2027-01-04\n";
    juce::String error;
    ASSERT_TRUE (PlatformTable::parse (whole, error).has_value()) << error;

    struct Case
    {
        juce::String text, said;
    };
    // A missing setting has no line to point to, so that message names the entry instead. The
    // [MINE] case shows that names are compared without regard to case.
    for (const auto& c :
         { Case { whole.replace ("target = -14", "target = loud"), "line 2: target is a loudness" },
           Case { whole.replace ("target = -14", "target = 3"), "line 2: target is a loudness" },
           Case { whole.replace ("target = -14\n", ""), "the entry [Mine] is not whole: it gives no target" },
           Case { whole.replace ("codec = none", "codec = flac"), "line 4: codec is none or one of" },
           Case { whole.replace ("turn-up = never", "turn-up = sometimes"), "line 3: turn-up is never" },
           Case { whole + "limiter = -1 0 100\n", "line 7: limiter is a threshold" },
           Case { whole + "colour = red\n", "line 7: no such setting: colour" },
           Case { whole + "target = -13\n", "line 7: target is given twice" },
           Case { "target = -14\n" + whole, "line 1: a setting before the first [name]" },
           Case { whole + whole.replace ("[Mine]", "[MINE]"), "line 7: [MINE] is given twice" },
           Case { whole + "just words\n", "line 7: not a setting" },
           Case { whole + "[ ]\n", "line 7: an entry needs a name" } })
    {
        SCOPED_TRACE (c.said.toStdString());
        // Cleared so that a message left by the case before cannot satisfy this one.
        error = {};
        EXPECT_FALSE (PlatformTable::parse (c.text, error).has_value());
        EXPECT_TRUE (error.startsWith (c.said) || error.contains (c.said)) << error;
    }
}

// A user's own table adds entries and replaces those of the same name; a damaged one changes
// nothing and says why.
TEST (PlatformTable, AUsersTableAddsAndReplacesEntriesAndADamagedOneChangesNothing)
{
    // [spotify] differs from the built-in name only in case, so it replaces that entry; only
    // [Club] is new, which is why the table grows by one.
    const auto own = writeTemporary ("[spotify]\ntarget = -10\nturn-up = always\ncodec = opus-160\nsource = my own "
                                     "test\nchecked = 2027-01-05\n\n[Club]\ntarget = -8\nturn-up = never\ncodec = "
                                     "none\nsource = the club\nchecked = 2027-01-05\n");
    const auto table = PlatformTable::load (own);
    EXPECT_TRUE (table.userError().isEmpty()) << table.userError();
    ASSERT_EQ (table.platforms().size(), builtIn().platforms().size() + 1);
    EXPECT_EQ (table.find ("Spotify")->targetLufs, -10.0);
    EXPECT_EQ (table.find ("Spotify")->codec, "opus-160");
    EXPECT_EQ (table.find ("Club")->targetLufs, -8.0);
    EXPECT_EQ (table.find ("Apple Music")->targetLufs, -16.0);

    // The target here is readable, but the entry lacks its other settings. Spotify must still be
    // at -14 afterwards, which shows that no part of a refused table is taken over.
    own.replaceWithText ("[Spotify]\ntarget = -10\n");
    const auto refused = PlatformTable::load (own);
    EXPECT_TRUE (refused.userError().contains (own.getFullPathName())) << refused.userError();
    EXPECT_TRUE (refused.userError().contains ("it gives no turn-up")) << refused.userError();
    ASSERT_EQ (refused.platforms().size(), builtIn().platforms().size());
    EXPECT_EQ (refused.find ("Spotify")->targetLufs, -14.0);
    own.deleteFile();
}

// Spotify Loud's limiter as published: it engages at -1 dB on sample values, with 5 ms attack
// and 100 ms decay, and nothing comes out above its threshold.
TEST (PlaybackLimiter, HoldsItsThresholdWithItsAttackAndRelease)
{
    const double rate = 48000.0;
    vt::PlaybackLimiter limiter;
    limiter.prepare (rate, -1.0, 5.0, 100.0);
    const float threshold = std::pow (10.0f, -1.0f / 20.0f);
    const int burstStart = 24000, burstEnd = 72000, length = 144000;

    // A steady level under the threshold, a burst 6 dB over it, then the level again.
    juce::AudioBuffer<float> audio (2, length), in (2, length);
    // The second channel is the first inverted, so a gain worked out per channel or shared between
    // them must keep the two exact opposites. The burst is twice the threshold and needs a gain of
    // 0.5.
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            in.setSample (ch, i,
                          (i >= burstStart && i < burstEnd ? 2.0f * threshold : 0.5f) * (ch == 0 ? 1.0f : -1.0f));
    // The limiter works in place, so the untouched input is kept for working out the gain.
    audio.makeCopyOf (in);
    // Feeding pieces of 500 samples makes the limiter carry its state from one call to the next.
    for (int start = 0; start < length; start += 500)
        limiter.process (audio, start, std::min (500, length - start));

    const int delay = limiter.latencySamples();
    // 5 ms at 48 kHz is 240 samples; the delay is one less.
    EXPECT_EQ (delay, 239);
    float loudest = 0.0f;
    // Indexed by input position, so the output's delay is taken off. The last 239 entries have no
    // output to fill them and stay at 1, which also ends the release search below at the latest.
    std::vector<double> gain ((size_t) length, 1.0);
    for (int i = delay; i < length; ++i)
    {
        loudest = std::max ({ loudest, std::fabs (audio.getSample (0, i)), std::fabs (audio.getSample (1, i)) });
        // The input is never zero, so the division is always defined.
        gain[(size_t) (i - delay)] = audio.getSample (0, i) / in.getSample (0, i - delay);
        EXPECT_FLOAT_EQ (audio.getSample (1, i), -audio.getSample (0, i)); // both channels together
    }
    EXPECT_LE (loudest, threshold);
    EXPECT_NEAR (gain[(size_t) burstEnd - 1], 0.5, 1e-4); // held at the threshold through the burst

    // The attack: from the first fall to the full reduction, ahead of the burst.
    int falls = burstStart;
    // Walks back from the burst while the sample before is already turned down; the 1e-6 margin
    // keeps rounding from counting as a fall.
    while (falls > 0 && gain[(size_t) falls - 1] < 1.0 - 1e-6)
        --falls;
    const double attackMs = 1000.0 * (burstStart - falls) / rate;
    EXPECT_NEAR (attackMs, 5.0, 0.5);
    EXPECT_NEAR (gain[(size_t) burstStart], 0.5, 1e-4);

    // The release: 63 % of the way back up in its time constant.
    int recovered = burstEnd;
    // The gain climbs from 0.5 towards 1, so one time constant is reached at 0.5 + 0.5 * 0.632 =
    // 0.816, expected about 4800 samples after the burst.
    while (gain[(size_t) recovered] < 0.5 + 0.5 * (1.0 - std::exp (-1.0)))
        ++recovered;
    const double releaseMs = 1000.0 * (recovered - burstEnd) / rate;
    EXPECT_NEAR (releaseMs, 100.0, 10.0);
    // Halving the level is 20 * log10 (2) = 6.0206 dB.
    EXPECT_NEAR (limiter.largestReductionDb(), 6.0206, 0.01);
    std::cout << "attack " << attackMs << " ms, release " << releaseMs << " ms, loudest " << loudest / threshold
              << " of the threshold\n";
}

// The window's levels at a glance, from the output's measure: each platform's gain and the
// loudness it then plays at, marked where its limiter or its true-peak rule acts.
TEST (PlatformReadout, ShowsEachPlatformsGainAndLevelAndWhatActs)
{
    // The arguments after the table are loudness, true peak and seconds measured. Row 0 tells of
    // the measurement itself, and the platforms follow.
    const auto rows = vt::window::PlatformReadout::rowsFor (builtIn(), -20.0, -5.0, 12.0);
    ASSERT_EQ (rows.size(), builtIn().platforms().size() + 1);
    EXPECT_EQ (rows[0].name, "MEASURED");
    EXPECT_EQ (rows[0].value, "12 s (young)");
    // Names are matched whole, with each possible ending, because a search by prefix for SPOTIFY
    // could also find SPOTIFY LOUD. Without a match the default Row comes back and fails the name
    // check.
    auto rowOf = [&rows] (const juce::String& name)
    {
        for (const auto& r : rows)
            for (const auto* mark : { "", " LIMITER", " TP RULE" })
                if (r.name == name.toUpperCase() + mark)
                    return r;
        return vt::window::PlatformReadout::Row {};
    };
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    struct Expected
    {
        const char *platform, *name, *value;
        bool marked;
    };
    // Spotify is marked because its peak cuts a wanted +6 to +4. AES TD1008 also gets +4, but that
    // is its full rise from -20 to -16, so no rule acted.
    for (const auto& e : { Expected { "Spotify", "SPOTIFY TP RULE", "+4.0 dB", true },
                           Expected { "Spotify Loud", "SPOTIFY LOUD LIMITER", "+9.0 dB", true },
                           Expected { "YouTube", "YOUTUBE", "0.0 dB", false },
                           Expected { "AES TD1008", "AES TD1008", "+4.0 dB", false } })
    {
        SCOPED_TRACE (e.platform);
        const auto r = rowOf (e.platform);
        EXPECT_EQ (r.name, e.name);
        EXPECT_TRUE (r.value.startsWith (e.value + dot)) << r.value;
        EXPECT_EQ (r.marked, e.marked);
    }
    EXPECT_EQ (rowOf ("Spotify Loud").value, "+9.0 dB" + dot + "-11.0");
    EXPECT_EQ (rowOf ("YouTube").value, "0.0 dB" + dot + "-20.0");

    // At -9 LUFS each platform's target is lower, the highest being -11, so all turn the sound
    // down and neither a limiter nor a peak rule has anything to do.
    const auto loud = vt::window::PlatformReadout::rowsFor (builtIn(), -9.0, -1.0, 200.0);
    EXPECT_EQ (loud[0].value, "3 min 20 s");
    for (size_t i = 1; i < loud.size(); ++i)
        EXPECT_FALSE (loud[i].marked) << loud[i].name;

    // Silence has no level to give, so the platform's row shows a dash in place of gain and
    // loudness.
    const auto silent = vt::window::PlatformReadout::rowsFor (builtIn(), -HUGE_VAL, -HUGE_VAL, 0.0);
    EXPECT_EQ (silent[1].value, "-");

    // A refused table takes over the first row, where the measurement otherwise stands, and is
    // marked.
    const auto own = writeTemporary ("[Spotify]\ntarget = loud\n");
    const auto refused = vt::window::PlatformReadout::rowsFor (PlatformTable::load (own), -9.0, -1.0, 40.0);
    own.deleteFile();
    EXPECT_EQ (refused[0].name, "TABLE REFUSED");
    EXPECT_TRUE (refused[0].marked);
}
