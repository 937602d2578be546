/*
 * Finds how the written file and the input come out on each platform asked for. Both go through
 * playOnPlatform, the written file first, and the platform's figures join the summary once both
 * have succeeded. The first failure ends the list and names its platform. Playbacks are only
 * collected here; the caller keeps them.
 */
#include "core/Platforms.h"

#include <algorithm>
#include <cmath>

namespace vt::render
{

juce::String playOnPlatforms (const FileJob& file, const Job& job, const juce::File& written, Summary& summary,
                              std::vector<std::shared_ptr<DecodeFile>>& playbacks)
{
    summary.platforms.clear();
    for (const auto& platform : job.render.platforms)
    {
        PlatformFigures figures;
        figures.platform = platform.name;
        figures.targetLufs = platform.targetLufs;
        // Loudness above the target, never below zero: -9 LUFS against -14 gives 5 LU, -16 gives
        // 0. A loudness that is not finite is left out of the sum.
        if (std::isfinite (summary.out.integratedLufs))
            figures.givenUpLu = std::max (0.0, summary.out.integratedLufs - platform.targetLufs);
        for (const bool mix : { false, true })
        {
            // An empty file stands for a playback that is not to be written.
            const auto destination = job.render.platformPlaybacks.wanted()
                                         ? job.render.platformPlaybacks.fileFor (file.output, platform.name, mix)
                                         : juce::File();
            std::shared_ptr<DecodeFile> playback;
            auto& played = mix ? figures.mix : figures.master;
            if (auto e = playOnPlatform (mix ? file.input : written, mix ? summary.in : summary.out, platform,
                                         destination, played, playback);
                e.isNotEmpty())
                return platform.name + (mix ? ", the input: " : ": ") + e;
            if (playback != nullptr)
            {
                (mix ? figures.mixFile : figures.masterFile) = playback->destination();
                playbacks.push_back (playback);
            }
        }
        figures.hasMix = true;
        summary.platforms.push_back (figures);
    }
    return {};
}

} // namespace vt::render
