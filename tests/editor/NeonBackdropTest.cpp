#include "EditorRig.h"

#include <cstdlib>

TEST (NeonBackdrop, RendersOncePerSize)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount" });
    e->setNeonBackdrop (true);
    ASSERT_TRUE (e->backdropPainter);
    EXPECT_FALSE (e->backdropCache.isValid());

    const auto first = paintToImage (*e);
    ASSERT_TRUE (e->backdropCache.isValid());
    EXPECT_EQ (e->backdropCache.getWidth(), 2 * e->getWidth());
    EXPECT_EQ (e->backdropCache.getHeight(), 2 * e->getHeight());
    const auto pixels = e->backdropCache.getPixelData(); // holding it keeps its address unique

    const auto second = paintToImage (*e);
    EXPECT_EQ (e->backdropCache.getPixelData(), pixels); // reused, not rendered again
    for (int y = 0; y < first.getHeight(); y += 17)
        for (int x = 0; x < first.getWidth(); x += 13)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y));

    // The violet glow in the top right corner tints the background.
    const auto corner = first.getPixelAt (e->getWidth() - 20, 5);
    EXPECT_NE (corner, vt::kBg);
    EXPECT_GT (corner.getBlue(), vt::kBg.getBlue());

    e->setSize (e->getWidth() + 1, e->getHeight());
    paintToImage (*e);
    EXPECT_NE (e->backdropCache.getPixelData(), pixels);
    EXPECT_EQ (e->backdropCache.getWidth(), 2 * e->getWidth());

    e->setSize (e->getWidth(), e->getHeight() - 1);
    const auto resized = e->backdropCache.getPixelData();
    paintToImage (*e);
    EXPECT_NE (e->backdropCache.getPixelData(), resized);
    EXPECT_EQ (e->backdropCache.getHeight(), 2 * e->getHeight());
}

// Drawn larger than twice its size (a large window on a host that scales it too), the backdrop
// is rendered at the screen's pixels, never enlarged; up to twice, at twice its size as before.
TEST (NeonBackdrop, RenderedAtTheScreensPixels)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount" });
    e->setNeonBackdrop (true);
    for (const float scale : { 1.5f, 2.0f, 3.0f, 4.0f })
    {
        SCOPED_TRACE (scale);
        juce::Image canvas (juce::Image::ARGB, juce::roundToInt (scale * (float) e->getWidth()),
                            juce::roundToInt (scale * (float) e->getHeight()), true);
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        e->paintEntireComponent (g, true);
        const float density = std::max (scale, 2.0f);
        EXPECT_EQ (e->backdropCache.getWidth(), juce::roundToInt (density * (float) e->getWidth()));
        EXPECT_EQ (e->backdropCache.getHeight(), juce::roundToInt (density * (float) e->getHeight()));
    }
}

TEST (NeonBackdrop, EmptyAreaDrawsNothing)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain" });
    e->setNeonBackdrop (true);
    paintToImage (*e);
    const auto pixels = e->backdropCache.getPixelData(); // holding it keeps its address unique

    juce::Image canvas (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (canvas);
    e->backdropPainter (g, { 0, 0, 0, 50 });
    e->backdropPainter (g, { 0, 0, 50, 0 });
    EXPECT_EQ (e->backdropCache.getPixelData(), pixels);
    EXPECT_EQ (canvas.getPixelAt (5, 5).getAlpha(), 0);
}

TEST (NeonBackdrop, HaloFollowsTheHeaderOffset)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount", "width" });
    e->setSize (e->getWidth(), 600); // room below the halo, above the fade along the bottom
    e->setNeonBackdrop (true);
    paintToImage (*e);
    const auto plain = e->backdropCache.createCopy();
    e->headerOffset = 40;
    e->setNeonBackdrop (true); // empties the cache
    paintToImage (*e);
    const auto& moved = e->backdropCache;

    // The halo is the background colour laid over the translucent glows, fading out 135 px
    // from its centre (95 px in, half-way down plus the offset): it shows in the cache's
    // alpha. 100 px above the old centre it covers the glows; moved down by 40 px it no
    // longer reaches there, and it now covers the point 100 px below its new centre.
    const int x = 2 * 95, centre = e->getHeight() / 2;
    const int above = 2 * (centre - 100), below = 2 * (centre + 40 + 100);
    ASSERT_LT (below, plain.getHeight());
    auto alpha = [x] (const juce::Image& image, int y) { return (int) image.getPixelAt (x, y).getAlpha(); };
    EXPECT_GT (alpha (plain, above), alpha (moved, above) + 60);
    EXPECT_GT (alpha (moved, below), alpha (plain, below) + 60);
}

TEST (NeonBackdrop, SwitchedOnByTheEnvironment)
{
    TestProcessor p;
    setenv ("VT_NEON", "", 1);
    auto on = makeEditor (p, { "gain" });
    unsetenv ("VT_NEON");
    auto off = makeEditor (p, { "gain" });
    EXPECT_TRUE (on->backdropPainter);
    EXPECT_FALSE (off->backdropPainter);
    on->setNeonBackdrop (false);
    EXPECT_FALSE (on->backdropPainter);
}
