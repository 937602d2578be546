/*
 * Converts a stream of separate float channels with libsoxr and passes the output to a sink in
 * pieces. prepare() must succeed first, as it makes the resampler and the buffers drain() writes
 * into; push() then feeds the input in order, and finish() gets out what the filter still holds. A
 * new stream needs another prepare().
 */
#include "vt/rate/RateConverter.h"

#include <soxr.h>

#include <cmath>

namespace vt::rate
{

void RateConverter::Deleter::operator() (soxr* s) const
{
    soxr_delete (s);
}

RateConverter::RateConverter() = default;
RateConverter::~RateConverter() = default;

const char* RateConverter::prepare (int numChannels, double inputRate, double outputRate, int maxBlock)
{
    channels = numChannels;
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1); // one thread: a batch runs its files in parallel
    soxr_error_t error = nullptr;
    resampler.reset (soxr_create (inputRate, outputRate, (unsigned) channels, &error, &io, &quality, &runtime));
    if (error != nullptr)
        return error;
    // 512 samples from 44100 to 48000 Hz give 558 + 64 = 622. Output beyond that is not lost, as
    // drain() calls again for it.
    outCapacity = (int) std::ceil (maxBlock * outputRate / inputRate) + 64;
    out.assign ((size_t) channels, std::vector<float> ((size_t) outCapacity));
    outPointers.clear();
    for (auto& c : out)
        outPointers.push_back (c.data());
    return nullptr;
}

// Feeds the samples (none: the end of the input) and hands on all the output they make.
bool RateConverter::drain (const float* const* samples, size_t n, const Sink& sink)
{
    size_t used = 0;
    std::vector<const float*> in ((size_t) channels);
    while (true)
    {
        for (int ch = 0; ch < channels && samples != nullptr; ++ch)
            in[(size_t) ch] = samples[ch] + used;
        size_t taken = 0, made = 0;
        if (soxr_process (resampler.get(), samples != nullptr ? (soxr_in_t) in.data() : nullptr, n - used, &taken,
                          (soxr_out_t) outPointers.data(), (size_t) outCapacity, &made)
            != nullptr)
            return false;
        used += taken;
        if (made > 0 && ! sink (outPointers.data(), (int) made))
            return false;
        // Taking all the input is not enough to stop: a full buffer may have left output behind,
        // so the loop ends only when a call makes nothing more. Each round overwrites the buffers,
        // so the sink must use the samples before it returns.
        if (made == 0 && used >= n)
            return true;
    }
}

bool RateConverter::push (const float* const* samples, int n, const Sink& sink)
{
    return drain (samples, (size_t) n, sink);
}

bool RateConverter::finish (const Sink& sink)
{
    return drain (nullptr, 0, sink);
}

} // namespace vt::rate
