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

// samples: exactly `rate` samples (one second); hz: the tone's frequency, a whole number.
inline double audibleAliasingDb (const float* samples, int rate, int hz)
{
    std::vector<double> in ((size_t) rate);
    for (int i = 0; i < rate; ++i)
        in[(size_t) i] = samples[i];
    std::vector<fftw_complex> out ((size_t) (rate / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d (rate, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);

    auto power = [&] (int bin) { return out[(size_t) bin][0] * out[(size_t) bin][0] + out[(size_t) bin][1] * out[(size_t) bin][1]; };
    double other = 0.0;
    for (int bin = 20; bin <= 20000 && bin <= rate / 2; ++bin)
        if (bin % hz != 0)
            other += power (bin);
    return 10.0 * std::log10 (other / power (hz) + 1e-30);
}

} // namespace reference
