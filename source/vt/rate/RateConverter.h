#pragma once

#include <functional>
#include <memory>
#include <vector>

struct soxr;

namespace vt::rate
{

// A stream sample-rate converter: libsoxr at its very high quality (linear phase, 28-bit
// precision, its pass band up to 91 % of the lower rate's Nyquist frequency). Its output lines
// up with its input: the filter's delay is taken out.
class RateConverter
{
public:
    using Sink = std::function<bool (float* const* samples, int n)>;

    RateConverter();
    ~RateConverter();

    // Empty on success, else why not.
    const char* prepare (int channels, double inputRate, double outputRate, int maxBlock);

    // Converts n samples of each channel and hands on what is ready. False if the sink fails.
    bool push (const float* const* samples, int n, const Sink& sink);
    // Hands on the rest after the last input.
    bool finish (const Sink& sink);

    static const char* description() { return "libsoxr (very high quality)"; }

private:
    struct Deleter
    {
        void operator() (soxr*) const;
    };
    std::unique_ptr<soxr, Deleter> resampler;
    std::vector<std::vector<float>> out;
    std::vector<float*> outPointers;
    int channels = 0, outCapacity = 0;

    bool drain (const float* const* samples, size_t n, const Sink& sink);
};

} // namespace vt::rate
