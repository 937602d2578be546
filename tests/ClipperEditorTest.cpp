#include "EdgeWidths.h"
#include "Material.h"
#include "Processor/ClipperProcessor.h"
#include "Processor/window/CodecReadout.h"
#include "Processor/window/EditorMarks.h"
#include "Processor/window/LoudnessReadout.h"
#include "Processor/presets/SetParameter.h"
#include "vt/codec/PreviewCodecs.h"
#include "vt/look/Colours.h"
#include "editor/EditorRig.h"
#include "vt/scaled/ScaledEditor.h"
#include "vt/scope/ScopeGraph.h"

#include <ebur128.h>

#include <cstdlib>

using vt::window::CodecReadout;
using vt::window::LoudnessReadout;
using vt::window::PreviewMark;
using vt::window::previewMark;

namespace
{
// Points HOME (through which JUCE finds the per-user application-data folder, ~/.config)
// at a temporary folder, so the real user's window-size file is never read or written.
struct ClipperEditorTest : ::testing::Test
{
    juce::TemporaryFile home;
    // HOME as it was before the test; empty stands for "not set", and TearDown then removes the
    // variable instead of setting it to nothing.
    juce::String previous;
    ClipperProcessor processor;
    // Milliseconds, as the readout test's two-second hold shows. The starting value is arbitrary;
    // only the differences count.
    juce::uint32 now = 100000;

    void SetUp() override
    {
        previous = juce::String (std::getenv ("HOME"));
        home.getFile().createDirectory();
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        // If the size file still resolved outside the temporary folder, this fatal failure would
        // keep the test body from running and touching it.
        ASSERT_TRUE (vt::uiScaleFile().isAChildOf (home.getFile()));
    }

    void TearDown() override
    {
        if (previous.isEmpty())
            unsetenv ("HOME");
        else
            setenv ("HOME", previous.toRawUTF8(), 1);
        home.getFile().deleteRecursively();
    }

    // The caller owns the window. The clock lambda reads the fixture's counter at each call, so
    // advancing it also affects windows already open. The result is null if the editor is not a
    // ScaledEditor.
    std::unique_ptr<vt::ScaledEditor> open()
    {
        auto* e = processor.createEditorWithClock ([this] { return now; });
        return std::unique_ptr<vt::ScaledEditor> (dynamic_cast<vt::ScaledEditor*> (e));
    }

    static vt::Editor& controls (vt::ScaledEditor& w)
    {
        return *dynamic_cast<vt::Editor*> (w.content->getChildComponent (0));
    }
    static vt::ScopeGraph& graph (vt::ScaledEditor& w)
    {
        return *dynamic_cast<vt::ScopeGraph*> (w.content->getChildComponent (1));
    }

    void set (const char* id, float v) { vt::presets::setParameter (processor.apvts, id, v); }
};
} // namespace

TEST_F (ClipperEditorTest, AssemblyAndSizes)
{
    auto w = open();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->content->getWidth(), 1112);
    EXPECT_EQ (w->content->getHeight(), 538);
    EXPECT_EQ (w->getWidth(), 1112);
    // The window is the 538 px content plus a 26 px strip above it that holds the scale button.
    // The content in turn is 308 px of controls over 230 px of graph.
    EXPECT_EQ (w->getHeight(), 564);
    EXPECT_EQ (w->scaleButton.getButtonText(), "100%");
    EXPECT_EQ (w->scaleButton.getBounds(), juce::Rectangle<int> (1062, 4, 44, 18));

    auto& e = controls (*w);
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1112, 308));
    EXPECT_EQ (e.title, "Clipper");
    EXPECT_EQ (e.levelName, "Clip");
    EXPECT_EQ (e.levelRange, 18.0f);
    EXPECT_EQ (e.levelTickStep, 3.0f);
    ASSERT_EQ (e.meters.size(), 3u);
    EXPECT_EQ (e.meters[2].name, "High");
    EXPECT_EQ (e.meters[0].bar, juce::Rectangle<int> (911, 66, 22, 216));
    EXPECT_EQ (e.controls[5]->id, "mix");
    EXPECT_EQ (graph (*w).getBounds(), juce::Rectangle<int> (0, 308, 1112, 230));
    // An open window counts as one reader of the scope, and closing it must give that count back.
    EXPECT_EQ (processor.scope.readers.load(), 1);

    w.reset();
    EXPECT_EQ (processor.scope.readers.load(), 0);
    // The host's own entry point, without a test clock, must produce the same kind of window.
    std::unique_ptr<juce::AudioProcessorEditor> fromHost (processor.createEditor());
    EXPECT_NE (dynamic_cast<vt::ScaledEditor*> (fromHost.get()), nullptr);
}

// What the file holds gives the size; the header strip grows with the sizes above 100 %, its
// button with it, and a point of the content is found where the size puts it.
TEST_F (ClipperEditorTest, WindowSizeFile)
{
    struct Case
    {
        const char* content;
        float scale;
        int width, height, header;
        const char* text;
    };
    const Case cases[] = {
        { nullptr, 1.0f, 1112, 564, 26, "100%" }, { " 75\n", 0.75f, 834, 430, 26, "75%" },
        { "90", 1.0f, 1112, 564, 26, "100%" },    { "85abc", 0.85f, 945, 483, 26, "85%" },
        { "", 1.0f, 1112, 564, 26, "100%" },      { "garbage", 1.0f, 1112, 564, 26, "100%" },
        { "100", 1.0f, 1112, 564, 26, "100%" },   { "125", 1.25f, 1390, 704, 32, "125%" },
        { "150\n", 1.5f, 1668, 846, 39, "150%" }, { "200", 2.0f, 2224, 1128, 52, "200%" },
        { "175", 1.0f, 1112, 564, 26, "100%" },   { "300", 1.0f, 1112, 564, 26, "100%" },
        { "-200", 1.0f, 1112, 564, 26, "100%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content ? c.content : "no file");
        const auto file = vt::uiScaleFile();
        file.getParentDirectory().createDirectory();
        if (c.content == nullptr)
            file.deleteFile();
        else
            file.replaceWithText (c.content);
        auto w = open();
        EXPECT_EQ (w->scale, c.scale);
        EXPECT_EQ (w->getWidth(), c.width);
        EXPECT_EQ (w->getHeight(), c.height);
        EXPECT_EQ (w->headerHeight(), c.header);
        EXPECT_EQ (w->scaleButton.getButtonText(), c.text);

        const float strip = std::max (c.scale, 1.0f);
        const auto button = w->getLocalArea (&w->scaleButton, w->scaleButton.getLocalBounds().toFloat());
        EXPECT_EQ (button, juce::Rectangle<float> ((float) (c.width - juce::roundToInt (50 * strip)),
                                                   (float) juce::roundToInt (4 * strip), 44 * strip, 18 * strip));
        const juce::Point<int> at (juce::roundToInt (100 * c.scale), juce::roundToInt (100 * c.scale) + c.header);
        EXPECT_EQ (w->content->getLocalPoint (w.get(), at), juce::Point<int> (100, 100));
    }
}

// Each click one size larger, the largest back to the smallest: 100 % goes up through 125, 150
// and 200 %, then to 75 and 85 % and back to 100 %.
TEST_F (ClipperEditorTest, ClicksStepAndRemember)
{
    const auto folder = vt::uiScaleFile().getParentDirectory();
    ASSERT_FALSE (folder.exists());
    auto w = open();
    const char* const expected[] = { "125", "150", "200", "75", "85", "100" };
    const int widths[] = { 1390, 1668, 2224, 834, 945, 1112 };
    for (int i = 0; i < 6; ++i)
    {
        w->scaleButton.triggerClick();
        pumpMessages();
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (vt::uiScaleFile().loadFileAsString(), expected[i]);
        EXPECT_EQ (w->getWidth(), widths[i]);
    }
    w->scaleButton.triggerClick();
    pumpMessages();
    auto later = open(); // a later window starts at the remembered size
    EXPECT_EQ (later->scale, 1.25f);
}

TEST_F (ClipperEditorTest, UnwritableFolderStillRescales)
{
    // A file where the folder should be: the folder cannot be made.
    const auto blocker = vt::uiScaleFile().getParentDirectory();
    blocker.getParentDirectory().createDirectory();
    blocker.replaceWithText ("in the way");
    auto w = open();
    w->scaleButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (w->scale, 1.25f);
    EXPECT_EQ (w->getWidth(), 1390);
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");
}

// A host's scale (VST3's content scale, LV2's ui:scaleFactor, CLAP's gui scale, all through
// setScaleFactor) enlarges the whole window on top of the user's size, and is neither shown on
// the button nor written to the file; the user's clicks keep it.
TEST_F (ClipperEditorTest, HostScaleEnlargesTheChosenSize)
{
    vt::uiScaleFile().getParentDirectory().createDirectory();
    vt::uiScaleFile().replaceWithText ("150");
    auto w = open();
    w->setScaleFactor (2.0f);
    auto onScreen = [&w] { return w->getBoundsInParent().getBottomRight(); };
    EXPECT_EQ (onScreen(), juce::Point<int> (2 * 1668, 2 * 846));
    EXPECT_EQ (w->scaleButton.getButtonText(), "150%");
    EXPECT_EQ (vt::uiScaleFile().loadFileAsString(), "150");

    w->scaleButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (w->scaleButton.getButtonText(), "200%");
    EXPECT_EQ (vt::uiScaleFile().loadFileAsString(), "200");
    EXPECT_EQ (onScreen(), juce::Point<int> (2 * 2224, 2 * 1128));
}

// Painted at the window's own pixels, not enlarged from a smaller picture: the edges of the
// title's letters and of the logo's ring are no wider in pixels at 200 %, nor at 400 % (200 %
// on a host that doubles it), than at 100 %, where the 100 % window enlarged to twice its size
// has wider ones.
TEST_F (ClipperEditorTest, EdgesAsSharpAtEverySize)
{
    auto w = open();
    // The widths of the edges of the title and of the logo (cyan on the background) in the window
    // painted at a size, on a host that scales it by host.
    struct Shot
    {
        vt::test::EdgeWidths title, logo;
    };
    auto shoot = [&w] (float scale, float host, float enlarged = 1.0f)
    {
        w->scale = scale;
        w->apply();
        auto image = w->createComponentSnapshot (w->getLocalBounds(), true, host);
        if (enlarged > 1.0f)
            image = image.rescaled (juce::roundToInt (enlarged * (float) image.getWidth()),
                                    juce::roundToInt (enlarged * (float) image.getHeight()));
        auto edges = [&] (juce::Rectangle<int> inContent)
        {
            const auto area = w->getLocalArea (w->content.get(), inContent).toFloat() * host * enlarged;
            return vt::test::edgeWidths (image, area.getSmallestIntegerContainer(), vt::kBg, vt::kCyan);
        };
        return Shot { edges ({ 198, 4, 70, 36 }), edges ({ 12, 186, 166, 166 }) };
    };

    // Three edges in four are that wide or narrower: the rest cross a letter's or the wave's
    // curve along its slope, which is longer in a larger window.
    auto width = [] (const vt::test::EdgeWidths& edges) { return edges.within (0.75); };
    const auto small = shoot (1.0f, 1.0f);
    ASSERT_GT (small.title.widths.size(), 200u);
    ASSERT_GT (small.logo.widths.size(), 200u);
    const auto enlarged = shoot (1.0f, 1.0f, 2.0f);
    EXPECT_GT (width (enlarged.title), width (small.title));
    EXPECT_GT (width (enlarged.logo), width (small.logo));

    for (const auto& [scale, host] : { std::pair (1.5f, 1.0f), std::pair (2.0f, 1.0f), std::pair (2.0f, 2.0f) })
    {
        SCOPED_TRACE (juce::String (scale * host * 100.0f) + " %");
        const auto large = shoot (scale, host);
        EXPECT_GT (large.title.widths.size(), small.title.widths.size());
        EXPECT_LE (width (large.title), width (small.title));
        EXPECT_GT (large.logo.widths.size(), small.logo.widths.size());
        EXPECT_LE (width (large.logo), width (small.logo));
    }
}

TEST_F (ClipperEditorTest, ContentGrowthAndMouseMapping)
{
    vt::uiScaleFile().getParentDirectory().createDirectory();
    vt::uiScaleFile().replaceWithText ("75");
    auto w = open();
    // The strip comes off before the scale is undone: x is 75 / 0.75 = 100 and y is (101 - 26) /
    // 0.75 = 100.
    EXPECT_EQ (w->content->getLocalPoint (w.get(), juce::Point<int> (75, 101)), juce::Point<int> (100, 100));

    // Content sizes are in unscaled pixels, and the window follows them at its own scale: 1188 *
    // 0.75 = 891.
    w->content->setSize (w->content->getWidth() + 76, w->content->getHeight());
    EXPECT_EQ (w->getWidth(), juce::roundToInt ((1112 + 76) * 0.75f));
    EXPECT_EQ (w->content->getPosition(), juce::Point<int> (0, 0));

    vt::uiScaleFile().replaceWithText ("100");
    auto full = open();
    EXPECT_EQ (full->content->getLocalPoint (full.get(), juce::Point<int> (100, 126)), juce::Point<int> (100, 100));
}

TEST_F (ClipperEditorTest, ReadoutsHoldTheirPeaksForTwoSeconds)
{
    // The group meters show readings only in multiband mode; in Full mode they read "-".
    set ("mode", 1);
    auto w = open();
    auto& e = controls (*w);
    auto& low = e.meters[0];

    processor.groupGrDb[0] = 6.0f;
    processor.grDb = 6.0f;
    // No messages are pumped in this test, so a peak is caught by the calls to text() and hold()
    // themselves. Each peak therefore has to be read once before the field is lowered, or it would
    // never be held.
    EXPECT_EQ (low.text(), "6.0 dB");
    EXPECT_EQ (e.levelText(), "6.0 dB");

    now += 50;
    processor.groupGrDb[0] = 1.0f;
    processor.grDb = 1.0f;
    EXPECT_EQ (low.text(), "6.0 dB");
    EXPECT_EQ (low.hold(), 6.0f);
    EXPECT_EQ (e.levelHold(), 6.0f);

    // The two advances add up to exactly 2000 ms, which is still inside the hold; one more
    // millisecond ends it.
    now += 1950; // 2 s after the peak: still held
    EXPECT_EQ (low.text(), "6.0 dB");
    now += 1; // past it: the current reading again
    EXPECT_EQ (low.text(), "1.0 dB");
    EXPECT_EQ (e.levelText(), "1.0 dB");

    // A new peak replaces a held one at once and restarts the two seconds.
    processor.groupGrDb[0] = 6.0f;
    EXPECT_EQ (low.hold(), 6.0f);
    now += 1000;
    processor.groupGrDb[0] = 7.5f;
    EXPECT_EQ (low.text(), "7.5 dB");
    // By now 2900 ms have passed since the 6 dB peak but only 1900 ms since the 7.5 dB one, so the
    // hold survives only if the newer peak restarted it.
    now += 1900;
    processor.groupGrDb[0] = 0.0f;
    EXPECT_EQ (low.hold(), 7.5f);

    // Full mode: "-" and nothing held, whatever the group meters hold.
    set ("mode", 0);
    processor.groupGrDb[1] = 9.0f;
    EXPECT_EQ (e.meters[1].text(), "-");
    EXPECT_EQ (e.meters[1].hold(), 0.0f);
    EXPECT_EQ (e.levelText(), "1.0 dB"); // the overall readout works in both modes
}

TEST_F (ClipperEditorTest, BandReductionAndGainOffsetSources)
{
    auto w = open();
    auto& g = graph (*w);
    processor.grDb = 2.0f;
    processor.bandGrDb[4] = 5.0f;

    EXPECT_EQ (g.bandReduction (4), 2.0f); // Full mode: the clip curve's reduction for every band
    set ("mode", 1);
    // Multiband adds the band's own reduction to the clip curve's, 2 + 5 = 7 dB; band 0 has none
    // of its own and stays at 2.
    EXPECT_EQ (g.bandReduction (4), 7.0f);
    EXPECT_EQ (g.bandReduction (0), 2.0f);

    set ("out", -2);
    set ("drive", 6);
    // With match on, the drive is left out of the offset and only the output gain counts. With it
    // off both add up: -2 + 6 = 4 dB.
    EXPECT_FLOAT_EQ (g.gainOffset(), -2.0f); // match on
    set ("match", 0);
    EXPECT_FLOAT_EQ (g.gainOffset(), 4.0f);

    // Six bands need seven edges, one more than there are bands.
    EXPECT_EQ (g.bandEdges.size(), 7u);
    EXPECT_EQ (g.bandShown.size(), 6u);
    EXPECT_EQ (g.titleText(), "REDUCTION (shown x2)");
    processor.prepareToPlay (44100.0, 256);
    // The rate is set after the window was opened, so the graph has to ask for it afresh rather
    // than keep the earlier one.
    EXPECT_EQ (g.sampleRateSource(), 44100.0);
}

// Each group meter runs 0 ... 18 dB in 3 dB steps and reads its own band group; the main
// meter reads the clip curve's reduction.
TEST_F (ClipperEditorTest, MetersReadTheirOwnReductions)
{
    auto w = open();
    auto& e = controls (*w);
    ASSERT_EQ (e.meters.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& m = e.meters[(size_t) i];
        EXPECT_EQ (m.minValue, 0.0f);
        EXPECT_EQ (m.maxValue, 18.0f);
        EXPECT_EQ (m.tickStep, 3.0f);
        // Only the meter's own group gets 4.5, so a meter wired to another group would read 11.
        for (int g = 0; g < 3; ++g)
            processor.groupGrDb[g] = g == i ? 4.5f : 11.0f;
        EXPECT_EQ (m.source(), 4.5f);
    }
    processor.grDb = 6.5f;
    for (int g = 0; g < 3; ++g)
        processor.groupGrDb[g] = 1.0f;
    EXPECT_EQ (e.levelSource(), 6.5f);
}

// While bounces render above 4x, a mark beside the latency says so and follows the setting;
// as heard, nothing of it is drawn (the reference picture holds).
TEST_F (ClipperEditorTest, OfflineMarkShowsAHigherChoice)
{
    // Paints the whole content and counts the cyan pixels inside the mark's bounds. Those bounds
    // are in the content's coordinates because the mark is its direct child.
    auto pixelsOfMark = [] (vt::ScaledEditor& w, juce::Component& mark)
    {
        const auto image = w.content->createComponentSnapshot (w.content->getLocalBounds());
        int cyan = 0;
        const auto area = mark.getBounds();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                cyan += image.getPixelAt (x, y).getGreen() > 0xa0 && image.getPixelAt (x, y).getRed() < 0x60;
        return cyan;
    };

    processor.prepareToPlay (48000.0, 512);
    auto w = open();
    auto* mark = w->content->findChildWithID ("oversamplingMark");
    ASSERT_NE (mark, nullptr);
    EXPECT_FALSE (mark->isVisible());
    EXPECT_EQ (pixelsOfMark (*w, *mark), 0);

    processor.setOfflineOversampling (16);
    // No messages are pumped here, so the timer callback is called directly to make the mark take
    // up the new setting.
    dynamic_cast<juce::Timer&> (*mark).timerCallback();
    EXPECT_TRUE (mark->isVisible());
    EXPECT_GT (pixelsOfMark (*w, *mark), 20);
    EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient&> (*mark).getTooltip(),
               "Plays live at 4x oversampling; bounces and exports render at 16x");
    const int narrow = mark->getWidth();

    // A live choice as well: both named, and the mark wide enough for them.
    processor.setLiveOversampling (8);
    dynamic_cast<juce::Timer&> (*mark).timerCallback();
    EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient&> (*mark).getTooltip(),
               "Plays live at 8x oversampling; bounces and exports render at 16x");
    EXPECT_GT (mark->getWidth(), narrow);
    EXPECT_GT (pixelsOfMark (*w, *mark), 40);
    // The live factor returns to 4x before the offline choice is cleared, so that neither setting
    // gives the mark a reason to stay.
    processor.setLiveOversampling (4);

    processor.setOfflineOversampling (ClipperProcessor::kAsHeard);
    dynamic_cast<juce::Timer&> (*mark).timerCallback();
    EXPECT_FALSE (mark->isVisible());
}

// Turned on from the menu, the readout shows the output's short-term and integrated loudness
// and its highest true peak as libebur128 reads the same output; a click starts them again,
// and it paints over the spectrum only while it is on.
TEST_F (ClipperEditorTest, LoudnessReadoutReadsTheOutputAsLibebur128Does)
{
    constexpr double rate = 48000.0;
    const auto input = loudMaterial (rate, 6.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    set ("drive", 6.0f);
    set ("match", 0.0f);
    processor.prepareToPlay (rate, 512);
    auto w = open();
    auto* readout = dynamic_cast<LoudnessReadout*> (w->content->findChildWithID ("loudnessReadout"));
    ASSERT_NE (readout, nullptr);
    EXPECT_FALSE (readout->isVisible());

    processor.outputLoudness.setShown (true);
    ebur128_state* reference = ebur128_init (2, (unsigned long) rate,
                                             EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    juce::MidiBuffer midi;
    std::vector<float> interleaved (2 * 512);
    for (int offset = 0, blocks = 0; offset + 512 <= input.getNumSamples(); offset += 512, ++blocks)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, offset, 512);
        processor.processBlock (block, midi);
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (2 * i + ch)] = block.getSample (ch, i);
        ebur128_add_frames_float (reference, interleaved.data(), 512);
        if (blocks % 3 == 2) // about the editor's pace
            readout->timerCallback();
    }
    readout->timerCallback();
    EXPECT_TRUE (readout->isVisible());
    const auto reading = processor.outputLoudness.reading();
    double shortTerm, integrated, peakL, peakR;
    ebur128_loudness_shortterm (reference, &shortTerm);
    ebur128_loudness_global (reference, &integrated);
    ebur128_true_peak (reference, 0, &peakL);
    ebur128_true_peak (reference, 1, &peakR);
    ebur128_destroy (&reference);
    EXPECT_NEAR (reading.shortTermLufs, shortTerm, 0.1);
    EXPECT_NEAR (reading.integratedLufs, integrated, 0.1);
    EXPECT_NEAR (reading.truePeakDb, 20.0 * std::log10 (std::max (peakL, peakR)), 0.1);
    EXPECT_LT (integrated, -3.0); // loud, and a real reading
    EXPECT_EQ (processor.outputLoudness.framesMissed(), 0);
    EXPECT_EQ (readout->lines()[1], juce::String (reading.integratedLufs, 1) + " LUFS");

    // Painted over the spectrum: its cyan figures are there.
    const auto image = w->content->createComponentSnapshot (w->content->getLocalBounds());
    int cyan = 0;
    for (int y = readout->getY(); y < readout->getBottom(); ++y)
        for (int x = readout->getX(); x < readout->getRight(); ++x)
            cyan += image.getPixelAt (x, y).getGreen() > 0xc0 && image.getPixelAt (x, y).getRed() < 0x60;
    EXPECT_GT (cyan, 60);

    // A click starts again: nothing measured yet.
    readout->mouseDown (mouseAt (*readout, 10, 10));
    EXPECT_EQ (readout->lines(), juce::StringArray ({ "- LUFS", "- LUFS", "- dBTP" }));

    processor.outputLoudness.setShown (false);
    readout->timerCallback();
    EXPECT_FALSE (readout->isVisible());
}

// Listening to what is removed lights a mark beside the latency; a click on it, or closing the
// window, turns listening off.
TEST_F (ClipperEditorTest, ListeningToWhatIsRemovedShowsAndEndsWithTheWindow)
{
    processor.prepareToPlay (48000.0, 512);
    auto w = open();
    auto* mark = w->content->findChildWithID ("listenMark");
    ASSERT_NE (mark, nullptr);
    EXPECT_FALSE (mark->isVisible());
    processor.changeMonitoring ([&] (auto& m) { m.removed = true; });
    dynamic_cast<juce::Timer&> (*mark).timerCallback();
    EXPECT_TRUE (mark->isVisible());
    EXPECT_EQ (mark->getX(), w->content->findChildWithID ("oversamplingMark")->getX());
    mark->mouseDown (mouseAt (*mark, 5, 5));
    EXPECT_FALSE (processor.monitoring().removed);

    // Beside the oversampling mark when that shows.
    processor.setLiveOversampling (16);
    processor.changeMonitoring ([&] (auto& m) { m.removed = true; });
    auto* paths = w->content->findChildWithID ("oversamplingMark");
    dynamic_cast<juce::Timer&> (*paths).timerCallback();
    dynamic_cast<juce::Timer&> (*mark).timerCallback();
    EXPECT_EQ (mark->getX(), paths->getRight() + 6);
    w.reset();
    EXPECT_FALSE (processor.monitoring().removed);
}

// Listening after a codec lights a mark with the codec's name and shows the decode's figures;
// a click on the mark turns the preview off.
TEST_F (ClipperEditorTest, ListeningAfterACodecShowsItsMarkAndTheDecodesFigures)
{
    processor.prepareToPlay (48000.0, 512);
    vt::presets::setParameter (processor.apvts, "drive", 12.0f);
    auto w = open();
    auto* mark = dynamic_cast<PreviewMark*> (w->content->findChildWithID ("previewMark"));
    auto* readout = dynamic_cast<CodecReadout*> (w->content->findChildWithID ("codecReadout"));
    ASSERT_NE (mark, nullptr);
    ASSERT_NE (readout, nullptr);
    EXPECT_FALSE (mark->isVisible());
    EXPECT_FALSE (readout->isVisible());

    processor.changeMonitoring ([&] (auto& m) { m.codec = vt::codec::previewCodecIndex ("opus-160"); });
    processor.setNonRealtime (true); // every decode in, so that the figures are there
    juce::MidiBuffer midi;
    const auto music = loudMaterial (48000.0, 2.0);
    for (int offset = 0; offset + 512 <= music.getNumSamples(); offset += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, music, ch, offset, 512);
        processor.processBlock (block, midi);
    }
    mark->timerCallback();
    readout->timerCallback();
    EXPECT_TRUE (mark->isVisible());
    EXPECT_EQ (mark->text(), "AFTER OPUS 160");
    EXPECT_TRUE (readout->isVisible());
    const auto lines = readout->lines();
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], "Opus 160 kbit/s");
    EXPECT_TRUE (lines[1].endsWith (" dBTP")) << lines[1];
    EXPECT_GT (lines[3].getIntValue(), 0); // the decode goes over the ceiling the output is held to

    processor.changeMonitoring ([&] (auto& m) { m.codecRemoves = true; });
    mark->timerCallback();
    EXPECT_EQ (mark->text(), "CODEC REMOVES: OPUS 160");
    mark->mouseDown (mouseAt (*mark, 5, 5));
    EXPECT_EQ (processor.monitoring().codec, -1);
    EXPECT_FALSE (processor.monitoring().codecRemoves);
    mark->timerCallback();
    readout->timerCallback();
    EXPECT_FALSE (mark->isVisible());
    EXPECT_FALSE (readout->isVisible());

    // A platform names itself, and the readout names the codec it plays through (or lossless).
    const auto& platforms = processor.platformTable().platforms();
    for (const auto& [platform, codec] :
         { std::pair { "YouTube", "Opus 160 kbit/s" }, std::pair { "Tidal", "lossless" } })
    {
        const auto at = std::find_if (platforms.begin(), platforms.end(),
                                      [&] (const auto& p) { return p.name == platform; });
        ASSERT_NE (at, platforms.end());
        processor.changeMonitoring ([&] (auto& m) { m.platform = (std::int8_t) (at - platforms.begin()); });
        mark->timerCallback();
        readout->timerCallback();
        EXPECT_EQ (mark->text(), juce::String (platform).toUpperCase());
        ASSERT_TRUE (readout->isVisible());
        EXPECT_EQ (readout->lines()[0], codec);
    }
    mark->mouseDown (mouseAt (*mark, 5, 5));
    EXPECT_FALSE (processor.monitoring().platformOn());
}
