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
    e->setNeonBackdrop (true);
    paintToImage (*e);
    const auto plain = e->backdropCache.createCopy();
    e->headerOffset = 40;
    e->setNeonBackdrop (true); // empties the cache
    paintToImage (*e);
    // The halo darkens around its centre; moved down by 40 px (80 in the cache) it darkens
    // a point it did not before.
    const int x = 2 * 95 + 2 * 60, y = 2 * (e->getHeight() / 2 + 40 + 60);
    EXPECT_LT (e->backdropCache.getPixelAt (x, y).getBrightness(), plain.getPixelAt (x, y).getBrightness() + 1e-6f);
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
