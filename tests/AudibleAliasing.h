#pragma once

// How much a render of a pure tone holds besides the tone's own harmonics: everything between
// 20 Hz and 20 kHz that is not a harmonic, relative to the fundamental. Taken from exactly one
// second, so that every component of a tone at a whole number of hertz (and of its harmonics)
// sits on a 1 Hz bin of one rectangular-windowed transform.

#include <fftw3.h>

#include <cmath>
#include <vector>

namespace reference
{

// The power of each bin of one rectangular-windowed transform of n samples (n / 2 + 1 bins).
inline std::vector<double> powerSpectrum (const float* samples, int n)
{
    std::vector<double> in ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = samples[i];
    std::vector<fftw_complex> out ((size_t) (n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d (n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);
    std::vector<double> power (out.size());
    for (size_t k = 0; k < out.size(); ++k)
        power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    return power;
}

// samples: exactly `rate` samples (one second); hz: the tone's frequency, a whole number.
inline double audibleAliasingDb (const float* samples, int rate, int hz)
{
    const auto power = powerSpectrum (samples, rate);
    double other = 0.0;
    for (int bin = 20; bin <= 20000 && bin <= rate / 2; ++bin)
        if (bin % hz != 0)
            other += power[(size_t) bin];
    return 10.0 * std::log10 (other / power[(size_t) hz] + 1e-30);
}

} // namespace reference
