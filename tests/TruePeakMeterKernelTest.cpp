// The true-peak limiter judges by the readings the inter-sample peak reader makes (the same
// points, the same upsampling on either side of each rate boundary), and its bound leaves out
// no reading that is over its limit.
#include "vt/dsp/InterSamplePeak.h"
#include "vt/dsp/TruePeakMeterKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Kernel = vt::TruePeakMeterKernel;

const double kRates[] = { 44100.0, 95999.0, 96000.0, 191999.0, 192000.0 };

// Quiet noise with sparse full-scale impulses: a reading's largest sample may sit anywhere in
// its window.
std::vector<float> spikyNoise (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> quiet (-0.05f, 0.05f), loud (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = random() % 23 == 0 ? loud (random) : quiet (random);
    return x;
}
} // namespace

// The reader gives, sample by sample, the largest of the sample itself and the points it reads
// 24 / F samples back; the kernel's reading of the same interval, from the same taps laid out
// for the limiter's windows, is the same but for the rounding of the sums' other order.
TEST (TruePeakMeterKernel, ReadsThePointsTheInterSamplePeakReaderReads)
{
    const auto x = spikyNoise (3000, 5);
    for (const double rate : kRates)
        for (const bool vectorised : { true, false })
        {
            Kernel kernel;
            kernel.prepare (rate);
            vt::InterSamplePeak reader;
            reader.prepare (1, rate);
            ASSERT_EQ (kernel.upsampling(), reader.upsampling()) << rate;
            const int back = Kernel::kHalfTaps / kernel.upsampling() + Kernel::kReach;
            float worst = 0.0f;
            // Both stay inside the signal: the reader reads the sample at i, the kernel its window.
            for (int i = 0; i < (int) x.size() && i + Kernel::kWindow - back <= (int) x.size(); ++i)
            {
                const float* sample = x.data() + i;
                const float read = reader.process (&sample, 1, 1);
                if (i < back)
                    continue;
                const float expected = std::max (std::fabs (x[(size_t) i]),
                                                 kernel.peakBetween (sample - back, vectorised));
                worst = std::max (worst, std::fabs (read - expected));
            }
            EXPECT_LT (worst, 1e-6f) << rate << (vectorised ? ", vectorised" : ", plain");
        }
}

// With each step's limit just under its own reading, every reading is over: the bound must let
// every one through, a window whose samples all push one way (the most a reading can exceed its
// largest sample) as much as one with a lone impulse at either end.
TEST (TruePeakMeterKernel, JudgesEveryReadingThatIsOverItsLimit)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const bool vectorised : { true, false })
        {
            Kernel kernel;
            kernel.prepare (rate);
            auto x = spikyNoise (600, 9);
            // Then, for each point between two samples, the window of the taps' signs.
            for (int p = 1; p < kernel.upsampling(); ++p)
                for (int k = 0; k < Kernel::kWindow; ++k)
                    x.push_back (std::copysign (0.9f, Kernel::tap (kernel.upsampling() * (Kernel::kReach - k) + p,
                                                                   kernel.upsampling())));
            const int n = (int) x.size() - (Kernel::kWindow - 1);
            std::vector<float> readings ((size_t) n), limits ((size_t) n), peaks ((size_t) n, 0.0f);
            for (int j = 0; j < n; ++j)
            {
                readings[(size_t) j] = kernel.peakBetween (x.data() + j, vectorised);
                limits[(size_t) j] = std::nextafter (readings[(size_t) j], 0.0f);
            }
            kernel.judge (x.data(), n, limits.data(), peaks.data(), vectorised);
            for (int j = 0; j < n; ++j)
                if (readings[(size_t) j] > 0.0f)
                {
                    ASSERT_EQ (peaks[(size_t) j], readings[(size_t) j])
                        << rate << (vectorised ? ", vectorised" : ", plain") << ", step " << j << " of " << n;
                }
        }
}
