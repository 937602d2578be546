// Loads the built .clap through a small CLAP host of our own and checks it against the VST3
// (loaded through JUCE's hosting) and the render tool: what a CLAP host sees, hears and saves.
#include "HostedFormats.h"
#include "tests/Material.h"
#include "tests/TruePeakReference.h"
#include "clap/ClapTestHost.h"
#include "tests/AllocationCounter.h"
#include "tests/EdgeWidths.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <random>
#include <set>

namespace
{
constexpr const char* kPluginId = "audio.vantrel.vtclipper";

ClapLibrary& library()
{
    static ClapLibrary clap (VT_CLAP_FILE.toStdString());
    return clap;
}

std::unique_ptr<ClapInstance> makeInstance()
{
    auto instance = std::make_unique<ClapInstance> (library(), kPluginId);
    EXPECT_NE (instance->plugin, nullptr) << library().error;
    return instance->plugin != nullptr ? std::move (instance) : nullptr;
}

std::vector<char> bytesOf (const juce::MemoryBlock& block)
{
    auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}

std::vector<char> stateWith (const std::map<juce::String, juce::String>& attributes)
{
    juce::XmlElement xml ("VTClipper");
    for (const auto& [name, value] : attributes)
        xml.setAttribute (name, value);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return bytesOf (block);
}

// Noise bursts over every frequency, loud enough to clip.
std::vector<float> noise (size_t length, int seed)
{
    juce::Random random (seed);
    std::vector<float> v (length);
    for (size_t i = 0; i < length; ++i)
        v[i] = (i / 1000) % 3 == 2 ? 0.0f : 1.9f * (random.nextFloat() - 0.5f);
    return v;
}

struct Played
{
    std::vector<float> left, right;
};

// Plays `left`/`right` through the instance in blocks of `block`, events at their absolute
// sample positions.
Played play (ClapInstance& instance, const std::vector<float>& left, const std::vector<float>& right, size_t block,
             std::vector<ParamChange> changes = {})
{
    Played out;
    for (size_t at = 0; at < left.size(); at += block)
    {
        const size_t n = std::min (block, left.size() - at);
        std::vector<float> l (left.begin() + (long) at, left.begin() + (long) (at + n));
        std::vector<float> r (right.begin() + (long) at, right.begin() + (long) (at + n));
        std::vector<ParamChange> here;
        for (const auto& c : changes)
            if (c.time >= at && c.time < at + n)
                here.push_back ({ (uint32_t) (c.time - at), c.id, c.value });
        instance.process (l, r, here);
        out.left.insert (out.left.end(), l.begin(), l.end());
        out.right.insert (out.right.end(), r.begin(), r.end());
    }
    return out;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float worst = 0.0f;
    for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

juce::String withUnit (juce::AudioProcessorParameter& p, float normalised)
{
    const auto text = p.getText (normalised, 128);
    return p.getLabel().isEmpty() ? text : text + " " + p.getLabel();
}
} // namespace

TEST (ClapPlugin, DescribesItsPortsAndParametersAsTheVst3Does)
{
    ASSERT_NE (library().factory(), nullptr) << library().error;
    const auto* factory = library().factory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d->id, kPluginId);
    EXPECT_STREQ (d->name, "VT Clipper");
    EXPECT_STREQ (d->vendor, "Vantrel Audio");
    EXPECT_STREQ (d->url, "https://vantrel.audio");
    EXPECT_STREQ (d->version, VT_VERSION);
    std::set<std::string> features;
    for (auto** f = d->features; *f != nullptr; ++f)
        features.insert (*f);
    EXPECT_EQ (features, (std::set<std::string> { "audio-effect", "distortion", "mastering", "stereo" }));
    EXPECT_EQ (factory->create_plugin (factory, nullptr, "some.other.plugin"), nullptr);

    auto clap = makeInstance();
    auto vst3 = loadVst3();
    ASSERT_NE (clap, nullptr);
    ASSERT_NE (vst3, nullptr);

    const auto* ports = clap->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    for (bool input : { true, false })
    {
        ASSERT_EQ (ports->count (clap->plugin, input), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (clap->plugin, 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_EQ (info.flags & CLAP_AUDIO_PORT_IS_MAIN, (uint32_t) CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_FALSE (ports->get (clap->plugin, 1, input, &info));
    }

    const auto params = clap->parameters();
    const auto vst3Params = vst3->getParameters();
    ASSERT_EQ (params.size(), 12u);
    ASSERT_EQ ((int) params.size(), vst3Params.size());
    const auto* ext = clap->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    std::set<clap_id> ids;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& info = params[i];
        auto& p = *vst3Params[(int) i];
        SCOPED_TRACE (info.name);
        ids.insert (info.id);
        EXPECT_NE (info.id, CLAP_INVALID_ID);
        EXPECT_EQ (juce::String (info.name), p.getName (100));
        EXPECT_TRUE ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, p.isDiscrete());
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, &p == vst3->getBypassParameter());
        // The same texts as the VST3 shows, with the unit it shows beside them.
        EXPECT_EQ (juce::String (clap->text (info.id, info.default_value)), withUnit (p, p.getDefaultValue()));
        EXPECT_EQ (juce::String (clap->text (info.id, info.min_value)), withUnit (p, 0.0f));
        EXPECT_EQ (juce::String (clap->text (info.id, info.max_value)), withUnit (p, 1.0f));
        EXPECT_EQ (clap->value (info.id), info.default_value);
        // Typed back, with or without the unit.
        for (const auto& typed : { withUnit (p, 1.0f), p.getText (1.0f, 128) })
        {
            double v = -1.0;
            EXPECT_TRUE (ext->text_to_value (clap->plugin, info.id, typed.toRawUTF8(), &v)) << typed;
            EXPECT_EQ (v, info.max_value) << typed;
        }
        double v = 0.0;
        EXPECT_FALSE (ext->text_to_value (clap->plugin, info.id, "loud", &v));
    }
    EXPECT_EQ (ids.size(), params.size());
    EXPECT_EQ (params[3].min_value, 0.0); // drive, in dB
    EXPECT_EQ (params[3].max_value, 18.0);
    EXPECT_EQ (params[4].min_value, -24.0); // ceiling
    EXPECT_EQ (params[4].default_value, -0.3);
    EXPECT_EQ (params[1].max_value, 1.0); // mode: Full, Multiband
}

// The latency a CLAP host is told is the VST3's, at the rates masters are made at and with
// each oversampling choice; a state that changes it while active asks for a restart.
TEST (ClapPlugin, ReportsTheVst3sLatency)
{
    const std::vector<std::map<juce::String, juce::String>> states {
        {},
        { { "liveOversampling", "16" } },
        { { "offlineOversampling", "32" } },
        { { "liveOversampling", "8" }, { "offlineOversampling", "16" } },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& attributes : states)
        {
            SCOPED_TRACE (juce::String (rate) + " " + juce::String (attributes.size()));
            auto vst3 = loadVst3();
            auto clap = makeInstance();
            ASSERT_NE (vst3, nullptr);
            ASSERT_NE (clap, nullptr);
            juce::XmlElement xml ("VTClipper");
            for (const auto& [name, value] : attributes)
                xml.setAttribute (name, value);
            ASSERT_TRUE (restorePluginState (*vst3, xml));
            vst3->prepareToPlay (rate, 512);
            ASSERT_TRUE (clap->load (stateWith (attributes)));
            ASSERT_TRUE (clap->activate (rate, 512));
            EXPECT_EQ ((int) clap->latency(), vst3->getLatencySamples());
        }

    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->activate (48000.0, 512));
    EXPECT_EQ (clap->latency(), 60u);
    ASSERT_TRUE (clap->load (stateWith ({ { "liveOversampling", "16" } })));
    EXPECT_EQ (clap->restartsAsked, 1);
    clap->deactivate();
    ASSERT_TRUE (clap->activate (48000.0, 512));
    EXPECT_EQ (clap->latency(), 204u);
    EXPECT_GE (clap->latencyChanges, 1);
    EXPECT_EQ (clap->wrongThreadCalls, 0);
}

// The host's bypass is "bypass": the input delayed by the latency, bit for bit, at each rate.
TEST (ClapPlugin, BypassGivesTheLatencyAlignedInputBitForBit)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto clap = makeInstance();
        ASSERT_NE (clap, nullptr);
        ASSERT_TRUE (clap->activate (rate, 512));
        const auto drive = clap->idOf ("Drive"), bypass = clap->idOf ("Bypass");
        const auto left = noise (512 * 16, 1), right = noise (512 * 16, 2);
        const auto clipped = play (*clap, left, right, 512, { { 0, drive, 18.0 } });
        const auto latency = clap->latency();
        EXPECT_GT (largestDifference (std::vector<float> (clipped.left.begin() + latency, clipped.left.end()), left,
                                      2048),
                   0.05f);

        const auto bypassed = play (*clap, left, right, 512, { { 0, bypass, 1.0 } });
        EXPECT_EQ (clap->value (bypass), 1.0);
        for (const auto* channel : { &bypassed.left, &bypassed.right })
        {
            const auto& in = channel == &bypassed.left ? left : right;
            EXPECT_EQ (largestDifference (std::vector<float> (channel->begin() + latency, channel->end()), in, 2048),
                       0.0f);
        }
    }
}

// A parameter event in the middle of a block takes effect at its own sample: the same as a
// host that split the block there. A flush sets parameters without processing.
TEST (ClapPlugin, AutomationTakesEffectAtItsSample)
{
    auto whole = makeInstance(), split = makeInstance(), none = makeInstance();
    ASSERT_NE (whole, nullptr);
    for (auto* instance : { whole.get(), split.get(), none.get() })
        ASSERT_TRUE (instance->activate (48000.0, 512));
    const auto drive = whole->idOf ("Drive"), out = whole->idOf ("Output");
    const auto left = noise (512 * 8, 3), right = noise (512 * 8, 4);
    const std::vector<ParamChange> changes { { 512 * 3 + 200, drive, 18.0 }, { 512 * 5 + 77, out, -6.0 } };
    const auto a = play (*whole, left, right, 512, changes);
    // The same blocks, each cut where its event falls.
    Played b;
    size_t at = 0;
    for (size_t cut : { size_t (512 * 3 + 200), size_t (512 * 5 + 77), left.size() })
    {
        std::vector<ParamChange> here;
        for (const auto& c : changes)
            if (c.time == at)
                here.push_back ({ 0, c.id, c.value });
        std::vector<float> l (left.begin() + (long) at, left.begin() + (long) cut),
            r (right.begin() + (long) at, right.begin() + (long) cut);
        for (size_t from = 0; from < l.size();)
        {
            const size_t blockEnd = std::min (l.size(), ((at + from) / 512 + 1) * 512 - at);
            std::vector<float> bl (l.begin() + (long) from, l.begin() + (long) blockEnd),
                br (r.begin() + (long) from, r.begin() + (long) blockEnd);
            split->process (bl, br, from == 0 ? here : std::vector<ParamChange> {});
            b.left.insert (b.left.end(), bl.begin(), bl.end());
            b.right.insert (b.right.end(), br.begin(), br.end());
            from = blockEnd;
        }
        at = cut;
    }
    const auto c = play (*none, left, right, 512);
    EXPECT_EQ (largestDifference (a.left, b.left), 0.0f);
    EXPECT_EQ (largestDifference (a.right, b.right), 0.0f);
    EXPECT_EQ (largestDifference (std::vector<float> (a.left.begin(), a.left.begin() + 512 * 3 + 200), c.left), 0.0f);
    EXPECT_GT (largestDifference (a.left, c.left), 0.01f);
    EXPECT_EQ (whole->value (drive), 18.0);
    EXPECT_EQ (whole->value (out), -6.0);

    auto idle = makeInstance();
    ASSERT_NE (idle, nullptr);
    idle->flush ({ { 0, drive, 12.5 } });
    EXPECT_EQ (idle->value (drive), 12.5);
    EXPECT_TRUE (idle->sentValues.empty()); // the host's own change is not echoed back
}

// The state is the plug-in's own bytes, as the VST3 keeps them: it round-trips to identical
// bytes, a VST3 host's state loads as it is, and what is not a state changes nothing.
TEST (ClapPlugin, StateRoundTripsAndMovesBetweenFormats)
{
    auto first = makeInstance(), second = makeInstance();
    ASSERT_NE (first, nullptr);
    const auto drive = first->idOf ("Drive"), mode = first->idOf ("Mode"), ceiling = first->idOf ("Ceiling");
    first->flush ({ { 0, drive, 7.5 }, { 0, mode, 1.0 }, { 0, ceiling, -2.0 } });
    std::vector<char> saved, again;
    ASSERT_TRUE (first->save (saved));
    ASSERT_TRUE (second->load (saved));
    EXPECT_EQ (second->value (drive), 7.5);
    EXPECT_EQ (second->value (mode), 1.0);
    EXPECT_EQ (second->value (ceiling), -2.0);
    EXPECT_GE (second->rescans, 1);
    ASSERT_TRUE (second->save (again));
    EXPECT_EQ (again, saved);

    auto vst3 = loadVst3();
    ASSERT_NE (vst3, nullptr);
    for (auto* p : vst3->getParameters())
        if (p->getName (100) == "Drive" || p->getName (100) == "Mix" || p->getName (100) == "Shape")
            p->setValueNotifyingHost (0.25f);
    const auto component = vst3ComponentState (*vst3);
    ASSERT_GT (component.getSize(), 0u);
    auto fromVst3 = makeInstance();
    ASSERT_TRUE (fromVst3->load (bytesOf (component)));
    for (const auto& info : fromVst3->parameters())
        for (auto* p : vst3->getParameters())
        {
            if (p->getName (100) == info.name)
            {
                EXPECT_EQ (juce::String (fromVst3->text (info.id, fromVst3->value (info.id))),
                           withUnit (*p, p->getValue()))
                    << info.name;
            }
        }
    // The VST3's state is the plug-in's own block and JUCE's trailer after it.
    std::vector<char> clapState;
    ASSERT_TRUE (fromVst3->save (clapState));
    const auto vst3Bytes = bytesOf (component);
    ASSERT_LE (clapState.size(), vst3Bytes.size());
    EXPECT_TRUE (std::equal (clapState.begin(), clapState.end(), vst3Bytes.begin()));

    for (const auto& garbage :
         { std::vector<char> {}, std::vector<char> { 'V', 'C', '2', '!' }, std::vector<char> (300, 'x') })
    {
        EXPECT_FALSE (second->load (garbage));
        EXPECT_EQ (second->value (drive), 7.5);
    }
}

// With the offline choice at 16x, a CLAP host's offline render mode bounces what the render
// tool renders at --oversampling 16.
TEST (ClapPlugin, OfflineRenderIsTheRenderToolsSixteenTimes)
{
    constexpr double rate = 48000.0;
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->load (stateWith ({ { "offlineOversampling", "16" } })));
    ASSERT_TRUE (clap->activate (rate, 512));
    const auto* render = clap->extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    ASSERT_NE (render, nullptr);
    ASSERT_TRUE (render->set (clap->plugin, CLAP_RENDER_OFFLINE));
    clap->flush ({ { 0, clap->idOf ("Drive"), 18.0 }, { 0, clap->idOf ("Match"), 0.0 } });

    juce::AudioBuffer<float> input (2, 512 * 24);
    std::vector<float> left ((size_t) input.getNumSamples());
    for (int i = 0; i < input.getNumSamples(); ++i)
        left[(size_t) i] = 0.5f * (float) std::sin (i * 2.0 * M_PI * 5000.0 / rate);
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, left.data(), input.getNumSamples());
    const auto offline = play (*clap, left, left, 512);
    const auto tool = toolRender (input, rate, { "drive=18", "match=Off", "--oversampling", "16" });
    ASSERT_EQ (tool.getNumSamples(), input.getNumSamples());
    const auto latency = clap->latency();
    EXPECT_EQ (latency, 204u);
    float worst = 0.0f;
    for (size_t i = 0; i + latency < left.size(); ++i)
        worst = std::max (worst, std::abs (offline.left[i + latency] - tool.getSample (0, (int) i)));
    EXPECT_LE (worst, 1e-6f);
    EXPECT_GT (tool.getMagnitude (0, 0, tool.getNumSamples()), 0.1f);
}

// The true-peak ceiling through the same state bytes: on loud material from real recordings at
// 44.1 and 48 kHz, live at 4x and 16x, in real time and in the host's offline render, the
// output's true peak stays within 0.05 dB of the ceiling and is the render tool's --true-peak
// render after the latency; the host's bypass is the input at that latency, bit for bit.
TEST (ClapPlugin, HoldsTheTruePeakWithTheTruePeakCeilingOfItsState)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int live : { 4, 16 })
        {
            const auto input = loudMaterial (rate, 1.5);
            ASSERT_GT (input.getNumSamples(), 0) << "no material";
            const auto n = (size_t) input.getNumSamples();
            const auto tool = toolRender (input, rate,
                                          { "drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1", "--oversampling",
                                            juce::String (live) });
            ASSERT_EQ ((size_t) tool.getNumSamples(), n);
            for (const bool offline : { false, true })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, live " + juce::String (live) + "x"
                              + (offline ? ", offline" : ""));
                std::map<juce::String, juce::String> attributes { { "truePeakCeiling", "on" } };
                if (live > 4)
                    attributes["liveOversampling"] = juce::String (live);
                auto clap = makeInstance();
                ASSERT_NE (clap, nullptr);
                ASSERT_TRUE (clap->load (stateWith (attributes)));
                // Set before the plug-in starts, as the tool sets them: no ramp from the defaults.
                clap->flush ({ { 0, clap->idOf ("Drive"), 9.0 },
                               { 0, clap->idOf ("Ceiling"), -1.0 },
                               { 0, clap->idOf ("Match"), 0.0 } });
                ASSERT_TRUE (clap->activate (rate, 512));
                if (offline)
                {
                    const auto* render = clap->extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
                    ASSERT_NE (render, nullptr);
                    ASSERT_TRUE (render->set (clap->plugin, CLAP_RENDER_OFFLINE));
                }
                const auto latency = (size_t) clap->latency();
                std::vector<float> left (n + latency, 0.0f), right (n + latency, 0.0f);
                std::copy_n (input.getReadPointer (0), n, left.begin());
                std::copy_n (input.getReadPointer (1), n, right.begin());
                const auto played = play (*clap, left, right, 512);
                juce::AudioBuffer<float> aligned (2, (int) n);
                aligned.copyFrom (0, 0, played.left.data() + latency, (int) n);
                aligned.copyFrom (1, 0, played.right.data() + latency, (int) n);
                float fromTool = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < (int) n; ++i)
                        fromTool = std::max (fromTool, std::abs (aligned.getSample (ch, i) - tool.getSample (ch, i)));
                EXPECT_LE (fromTool, 1e-6f);
                EXPECT_LE (reference::truePeak16xDb (aligned, 64), -1.0 + 0.05);
                const auto bypassed = play (*clap, left, right, 512, { { 0, clap->idOf ("Bypass"), 1.0 } });
                std::vector<float> heard (bypassed.left.begin() + (long) latency, bypassed.left.end());
                std::vector<float> in (left.begin() + 4096, left.begin() + (long) n); // after the fade
                EXPECT_EQ (largestDifference (std::vector<float> (heard.begin() + 4096, heard.end()), in), 0.0f);
            }
        }
}

// The stereo choices through the same state bytes: mid and side with the side 6 dB less and
// the bands linked, Multiband, play as the render tool renders them, to 1e-6, at the plain latency.
TEST (ClapPlugin, PlaysTheStereoChoicesOfItsState)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 1.5);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    const auto n = (size_t) input.getNumSamples();
    const auto tool = toolRender (input, rate,
                                  { "drive=9", "ceiling=-1", "match=Off", "mode=Multiband", "channels=MS",
                                    "side-drive=-6", "bands=Linked" });
    ASSERT_EQ ((size_t) tool.getNumSamples(), n);
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->load (stateWith ({ { "channels", "MS" }, { "sideDrive", "-6" }, { "linkedBands", "on" } })));
    clap->flush ({ { 0, clap->idOf ("Drive"), 9.0 },
                   { 0, clap->idOf ("Ceiling"), -1.0 },
                   { 0, clap->idOf ("Match"), 0.0 },
                   { 0, clap->idOf ("Mode"), 1.0 } });
    ASSERT_TRUE (clap->activate (rate, 512));
    const auto latency = (size_t) clap->latency();
    EXPECT_EQ (latency, 60u);
    std::vector<float> left (n + latency, 0.0f), right (n + latency, 0.0f);
    std::copy_n (input.getReadPointer (0), n, left.begin());
    std::copy_n (input.getReadPointer (1), n, right.begin());
    const auto played = play (*clap, left, right, 512);
    float fromTool = 0.0f;
    for (size_t i = 0; i < n; ++i)
        fromTool = std::max ({ fromTool, std::abs (played.left[i + latency] - tool.getSample (0, (int) i)),
                               std::abs (played.right[i + latency] - tool.getSample (1, (int) i)) });
    EXPECT_LE (fromTool, 1e-6f);
}

// Blocks of any size the host picks, from 1 to 4096 samples, sound the same; a block of NaN
// and infinities sounds as silence would, and the plug-in carries on as a fresh one would.
TEST (ClapPlugin, AnyBlockSizeAndBadSamplesSoundAsExpected)
{
    const auto left = noise (8192, 5), right = noise (8192, 6);
    std::vector<Played> outputs;
    for (size_t block : { size_t (512), size_t (1), size_t (7), size_t (64), size_t (4096) })
    {
        auto clap = makeInstance();
        ASSERT_NE (clap, nullptr);
        ASSERT_TRUE (clap->activate (48000.0, 4096));
        outputs.push_back (play (*clap, left, right, block, { { 0, clap->idOf ("Drive"), 9.0 } }));
    }
    // Parameters glide across each block, so the first block's glide is as long as the block.
    for (size_t k = 1; k < outputs.size(); ++k)
    {
        EXPECT_LE (largestDifference (outputs[k].left, outputs[0].left, 4096 + 60), 1e-6f) << k;
        EXPECT_LE (largestDifference (outputs[k].right, outputs[0].right, 4096 + 60), 1e-6f) << k;
    }

    auto bad = left, silent = left;
    for (size_t i = 2048; i < 2560; ++i)
    {
        bad[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? INFINITY : -INFINITY);
        silent[i] = 0.0f;
    }
    auto withBad = makeInstance(), withSilence = makeInstance();
    ASSERT_TRUE (withBad->activate (48000.0, 512));
    ASSERT_TRUE (withSilence->activate (48000.0, 512));
    const auto a = play (*withBad, bad, bad, 512), b = play (*withSilence, silent, silent, 512);
    for (float s : a.left)
        ASSERT_TRUE (std::isfinite (s));
    EXPECT_EQ (largestDifference (a.left, b.left), 0.0f);
}

// The audio thread allocates nothing, parameter events (a bypass among them) included.
TEST (ClapPlugin, ProcessesWithoutAllocating)
{
    if (! CountAllocations::available())
        GTEST_SKIP() << "a sanitizer owns the allocator";
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->activate (48000.0, 512));
    const auto drive = clap->idOf ("Drive"), bypass = clap->idOf ("Bypass"), mode = clap->idOf ("Mode");
    std::vector<std::unique_ptr<ClapInstance::ReadyBlock>> blocks;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const uint32_t frames = k == 5 ? 1 : 512; // a block of one sample among them
        blocks.push_back (clap->ready (frames, { { 0, drive, 3.0 * k },
                                                 { 100 % frames, mode, (double) (k % 2) },
                                                 { 300 % frames, bypass, k == 6 ? 1.0 : 0.0 } }));
    }
    for (auto& b : blocks) // warmed up: every path has run once
        clap->run (*b);
    long allocations = 0;
    {
        const CountAllocations counter;
        for (int round = 0; round < 3; ++round)
            for (auto& b : blocks)
                clap->run (*b);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);

    // The count sees the plug-in's own allocations: its texts are made on the heap.
    long texts = 0;
    {
        const CountAllocations counter;
        clap->text (drive, 6.0);
        texts = counter.count();
    }
    EXPECT_GT (texts, 0);
}

namespace
{
// The parent window a host gives the editor, on the test's X display.
struct HostWindow
{
    Display* display = nullptr;
    Window window = 0;

    HostWindow()
    {
        // An X server whose last client has just gone (the previous test's windows) resets
        // itself and refuses connections for that moment.
        for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt)
            if ((display = XOpenDisplay (nullptr)) == nullptr)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 1000, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // How many different colours the area shows: one for an empty window.
    size_t coloursIn (uint32_t width, uint32_t height) const
    {
        XSync (display, False);
        auto* image = XGetImage (display, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (uint32_t y = 0; y < height; y += 3)
            for (uint32_t x = 0; x < width; x += 3)
                colours.insert (XGetPixel (image, (int) x, (int) y));
        XDestroyImage (image);
        return colours.size();
    }

    // What the window shows in an area, as a picture.
    juce::Image grab (juce::Rectangle<int> area) const
    {
        XSync (display, False);
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        auto* image = XGetImage (display, window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return picture;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | XGetPixel (image, x, y))));
        XDestroyImage (image);
        return picture;
    }
};

void runHostLoop (ClapInstance& clap, int milliseconds)
{
    for (int t = 0; t < milliseconds; t += 10)
    {
        clap.pollDescriptors();
        clap.runTimers();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
} // namespace

// The editor embedded in the host's X11 window: painted, scaled, sized, and opened and closed
// while another thread plays audio, with JUCE's loop driven by the host's timer and descriptors.
TEST (ClapPlugin, EditorOpensPaintsAndClosesWhileAudioPlays)
{
    keepXErrorsNonFatal();
    HostWindow parent;
    ASSERT_NE (parent.display, nullptr) << "no X display";
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->activate (48000.0, 512));
    const auto* gui = clap->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_WAYLAND, false));

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        std::atomic<bool> playing { true };
        std::thread audio (
            [&]
            {
            auto left = noise (512, round), right = noise (512, round + 1);
            while (playing)
            {
                auto l = left, r = right;
                clap->process (l, r);
            }
        });

        ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_EQ (clap->timers.size(), 1u);
        EXPECT_FALSE (clap->descriptors.empty());
        ASSERT_TRUE (gui->set_scale (clap->plugin, 1.0));
        EXPECT_FALSE (gui->can_resize (clap->plugin));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (clap->plugin, &width, &height));
        EXPECT_GT (width, 400u);
        EXPECT_GT (height, 300u);
        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = parent.window;
        ASSERT_TRUE (gui->set_parent (clap->plugin, &window));
        ASSERT_TRUE (gui->show (clap->plugin));
        runHostLoop (*clap, 400);
        if (round == 0)
        {
            EXPECT_GT (parent.coloursIn (width, height), 20u);
            EXPECT_TRUE (gui->set_size (clap->plugin, width, height));
            EXPECT_FALSE (gui->set_size (clap->plugin, width + 40, height));
            // A host on a high-resolution screen doubles it.
            ASSERT_TRUE (gui->set_scale (clap->plugin, 2.0));
            uint32_t w2 = 0, h2 = 0;
            ASSERT_TRUE (gui->get_size (clap->plugin, &w2, &h2));
            EXPECT_NEAR (w2, 2 * width, 2);
            EXPECT_NEAR (h2, 2 * height, 2);
            runHostLoop (*clap, 100);
            ASSERT_TRUE (gui->set_scale (clap->plugin, 1.0));
            runHostLoop (*clap, 100);
        }
        EXPECT_TRUE (gui->hide (clap->plugin));
        gui->destroy (clap->plugin);
        EXPECT_TRUE (clap->timers.empty());
        EXPECT_TRUE (clap->descriptors.empty());
        playing = false;
        audio.join();
    }
    EXPECT_EQ (clap->wrongThreadCalls, 0);
}

// A host on a high-resolution screen sets the scale to 2: the window is twice the size, and
// drawn at its pixels, not enlarged: the edges of the title's letters and of the logo's ring,
// cyan on the background, are no wider in pixels than at scale 1. The user's size is 100 %: the
// tests' home holds no window-size file.
TEST (ClapPlugin, AScaleOfTwoDrawsTheWindowTwiceAsLargeAndAsSharp)
{
    keepXErrorsNonFatal();
    HostWindow parent;
    ASSERT_NE (parent.display, nullptr) << "no X display";
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->activate (48000.0, 512));
    const auto* gui = clap->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
    clap_window_t window { CLAP_WINDOW_API_X11, {} };
    window.x11 = parent.window;
    ASSERT_TRUE (gui->set_parent (clap->plugin, &window));
    ASSERT_TRUE (gui->show (clap->plugin));

    // The title and the logo in the window's pixels at a scale (the header strip is 26 pixels
    // high at 100 %), with the widths of their edges.
    struct Edges
    {
        vt::test::EdgeWidths title, logo;
    };
    auto look = [&] (double scale)
    {
        EXPECT_TRUE (gui->set_scale (clap->plugin, scale));
        runHostLoop (*clap, 400);
        auto edges = [&] (juce::Rectangle<int> inContent)
        {
            const auto area = (inContent.translated (0, 26).toDouble() * scale).getSmallestIntegerContainer();
            return vt::test::edgeWidths (parent.grab (area), area.withZeroOrigin(), juce::Colour (0xff10131c),
                                         juce::Colour (0xff19f0d8));
        };
        return Edges { edges ({ 198, 4, 70, 36 }), edges ({ 12, 186, 166, 166 }) };
    };
    const auto one = look (1.0);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (clap->plugin, &width, &height));
    EXPECT_EQ (width, 1112u);
    EXPECT_EQ (height, 564u);
    const auto two = look (2.0);
    ASSERT_TRUE (gui->get_size (clap->plugin, &width, &height));
    EXPECT_EQ (width, 2224u);
    EXPECT_EQ (height, 1128u);

    // Three edges in four; the rest cross a curve along its slope, longer in a larger window.
    ASSERT_GT (one.title.widths.size(), 200u);
    ASSERT_GT (one.logo.widths.size(), 200u);
    EXPECT_GT (two.title.widths.size(), one.title.widths.size());
    EXPECT_GT (two.logo.widths.size(), one.logo.widths.size());
    EXPECT_LE (two.title.within (0.75), one.title.within (0.75));
    EXPECT_LE (two.logo.within (0.75), one.logo.within (0.75));

    EXPECT_TRUE (gui->hide (clap->plugin));
    gui->destroy (clap->plugin);
    EXPECT_EQ (clap->wrongThreadCalls, 0);
}

// A scanner (Qtractor's among them) asks through a host that offers no extensions and lists the
// editor by what is_api_supported answers; only opening it needs the host's timer.
TEST (ClapPlugin, AScanningHostSeesTheEditorThatOnlyATimerCanOpen)
{
    ClapInstance scanner (library(), kPluginId, false);
    ASSERT_NE (scanner.plugin, nullptr) << library().error;
    const auto* gui = scanner.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (scanner.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->create (scanner.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t width = 0, height = 0;
    EXPECT_FALSE (gui->get_size (scanner.plugin, &width, &height)) << "no editor was made";
    gui->destroy (scanner.plugin);
}

// Damaged states through the entry, as a host hands over a session file that lost or changed
// bytes: cut at every point, and bytes changed (among them a UTF-8 lead byte whose sequence would
// run past the data). A refused state changes nothing, not even the next save's bytes; one that is
// taken saves a state that gives a fresh instance the same values.
TEST (ClapPlugin, DamagedStatesChangeNothing)
{
    auto source = makeInstance(), target = makeInstance();
    ASSERT_NE (source, nullptr);
    source->flush ({ { 0, source->idOf ("Drive"), 7.5 } });
    std::vector<char> good;
    ASSERT_TRUE (source->save (good));

    std::vector<std::vector<char>> damaged;
    for (size_t n = 0; n < good.size(); ++n)
        damaged.emplace_back (good.begin(), good.begin() + (std::ptrdiff_t) n);
    std::mt19937 rng (47);
    for (int round = 0; round < 400; ++round)
    {
        auto state = good;
        state[8 + rng() % (state.size() - 9)] = (char) rng();
        damaged.push_back (std::move (state));
    }
    auto leadByte = good;
    leadByte[leadByte.size() - 5] = (char) 0xe9;
    damaged.push_back (leadByte);

    target->flush ({ { 0, target->idOf ("Mode"), 1.0 } });
    int refused = 0;
    for (const auto& state : damaged)
    {
        std::vector<char> before, after;
        ASSERT_TRUE (target->save (before));
        if (! target->load (state))
        {
            ++refused;
            ASSERT_TRUE (target->save (after));
            ASSERT_EQ (after, before);
            continue;
        }
        ASSERT_TRUE (target->save (after));
        auto fresh = makeInstance();
        ASSERT_TRUE (fresh->load (after));
        for (const auto& info : target->parameters())
            ASSERT_EQ (fresh->value (info.id), target->value (info.id)) << info.name;
    }
    EXPECT_GE (refused, (int) good.size() - 1); // a cut state is never taken
}

// Mono as well as stereo, as the VST3 offers it: chosen while inactive, the ports are one
// channel, a mono block is clipped, and the host's bypass gives it back at the latency.
TEST (ClapPlugin, OffersMonoAndPlaysAMonoBlock)
{
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    const auto* configs = clap->extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE (configs, nullptr);
    ASSERT_EQ (configs->count (clap->plugin), 2u);
    clap_audio_ports_config_t config {};
    ASSERT_TRUE (configs->get (clap->plugin, 1, &config));
    EXPECT_EQ (config.main_output_channel_count, 1u);
    EXPECT_STREQ (config.main_output_port_type, CLAP_PORT_MONO);
    ASSERT_TRUE (configs->select (clap->plugin, config.id));
    const auto* ports = clap->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info_t info {};
    ASSERT_TRUE (ports->get (clap->plugin, 0, false, &info));
    EXPECT_EQ (info.channel_count, 1u);
    ASSERT_TRUE (clap->activate (48000.0, 512));
    EXPECT_FALSE (configs->select (clap->plugin, 0)); // not while active

    const auto in = noise (512 * 16, 3);
    // The input in mono blocks, the change at the first one's start.
    auto playMono = [&] (const char* parameter, double value)
    {
        std::vector<float> played;
        for (size_t at = 0; at < in.size(); at += 512)
        {
            std::vector<float> block (in.begin() + (long) at, in.begin() + (long) at + 512);
            clap->processMono (block, at == 0 ? std::vector<ParamChange> { { 0, clap->idOf (parameter), value } }
                                              : std::vector<ParamChange> {});
            played.insert (played.end(), block.begin(), block.end());
        }
        return played;
    };
    const auto clipped = playMono ("Drive", 18.0);
    const auto latency = clap->latency();
    EXPECT_GT (largestDifference (std::vector<float> (clipped.begin() + latency, clipped.end()), in, 2048), 0.05f);
    float peak = 0.0f;
    for (float v : clipped)
        peak = std::max (peak, std::isfinite (v) ? std::abs (v) : 99.0f);
    EXPECT_LE (peak, 1.0f);

    const auto bypassed = playMono ("Bypass", 1.0);
    EXPECT_EQ (largestDifference (std::vector<float> (bypassed.begin() + latency, bypassed.end()), in, 2048), 0.0f);
}

namespace
{
// A preset indexer as a host's browser runs one: it records the locations and the presets.
struct Indexing
{
    std::vector<clap_preset_discovery_location_t> locations;
    std::vector<std::string> locationPaths;
    struct Found
    {
        std::string name, key, pluginId;
        uint32_t flags = 0;
    };
    std::vector<Found> presets;
    int errors = 0;

    clap_preset_discovery_indexer_t indexer {
        CLAP_VERSION_INIT,
        "test host",
        "",
        "",
        "",
        this,
        [] (const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) { return true; },
        [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l)
        {
        auto& self = *static_cast<Indexing*> (i->indexer_data);
        self.locations.push_back (*l);
        self.locationPaths.push_back (l->location != nullptr ? l->location : "");
        return true;
        },
        [] (const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) { return true; },
        [] (const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; },
        };

    clap_preset_discovery_metadata_receiver_t receiver {
        this,
        [] (const clap_preset_discovery_metadata_receiver_t* r, int32_t, const char*) {
        ++static_cast<Indexing*> (r->receiver_data)->errors;
        },
        [] (const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* key)
        {
        static_cast<Indexing*> (r->receiver_data)->presets.push_back ({ name, key != nullptr ? key : "", "", 0 });
        return true;
    },
        [] (const clap_preset_discovery_metadata_receiver_t* r, const clap_universal_plugin_id_t* id) {
        static_cast<Indexing*> (r->receiver_data)->presets.back().pluginId = id->id;
        }, [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
        static_cast<Indexing*> (r->receiver_data)->presets.back().flags = flags;
        }, [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*) {},
        [] (const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {},
        };
};

std::unique_ptr<juce::XmlElement> stateOf (ClapInstance& clap)
{
    std::vector<char> state;
    if (! clap.save (state))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (state.data(), (int) state.size());
}
} // namespace

// A CLAP host's browser finds every factory preset through the preset-discovery factory, and
// the user's preset files in the folder it declares; each loads through preset-load into what
// the repository's data holds. A file that is not a preset is an error and loads nothing.
TEST (ClapPlugin, FindsAndLoadsEveryPreset)
{
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*> (
        library().entry()->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (library().entry()->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), factory);
    ASSERT_EQ (factory->count (factory), 1u);
    Indexing indexing;
    const auto* provider = factory->create (factory, &indexing.indexer, factory->get_descriptor (factory, 0)->id);
    ASSERT_NE (provider, nullptr);
    ASSERT_TRUE (provider->init (provider));
    ASSERT_EQ (indexing.locations.size(), 2u);
    EXPECT_EQ (indexing.locations[0].kind, (uint32_t) CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ (indexing.locations[1].kind, (uint32_t) CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    ASSERT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &indexing.receiver));

    const auto expected = factoryPresetSettings();
    ASSERT_EQ (indexing.presets.size(), expected.size());
    auto clap = makeInstance();
    ASSERT_NE (clap, nullptr);
    const auto* load = clap->extension<clap_plugin_preset_load_t> (CLAP_EXT_PRESET_LOAD);
    ASSERT_NE (load, nullptr);
    EXPECT_EQ (clap->extension<clap_plugin_preset_load_t> (CLAP_EXT_PRESET_LOAD_COMPAT), load);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (indexing.presets[i].name, expected[i].first.toStdString());
        EXPECT_EQ (indexing.presets[i].pluginId, "audio.vantrel.vtclipper");
        EXPECT_EQ (indexing.presets[i].flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        ASSERT_TRUE (load->from_location (clap->plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                          indexing.presets[i].key.c_str()));
        const auto state = stateOf (*clap);
        ASSERT_NE (state, nullptr);
        expectPresetValues (*state, expected[i].second);
    }
    EXPECT_EQ (clap->presetsLoaded.size(), expected.size());

    // The user's: a file saved in the window, and one that is not a preset.
    const juce::File folder (indexing.locationPaths[1]);
    ASSERT_TRUE (folder.createDirectory());
    const auto mine = folder.getChildFile ("Mine.vtpreset"), broken = folder.getChildFile ("Broken.vtpreset");
    ASSERT_TRUE (mine.replaceWithText ("<VTClipper presetName=\"My Master\"><PARAM id=\"drive\" value=\"11\"/><PARAM "
                                       "id=\"ceiling\" value=\"-2\"/></VTClipper>"));
    ASSERT_TRUE (broken.replaceWithText ("<VTClipper><PARAM"));
    indexing.presets.clear();
    EXPECT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                         mine.getFullPathName().toRawUTF8(), &indexing.receiver));
    ASSERT_EQ (indexing.presets.size(), 1u);
    EXPECT_EQ (indexing.presets[0].name, "My Master");
    EXPECT_EQ (indexing.presets[0].flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    EXPECT_FALSE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                          broken.getFullPathName().toRawUTF8(), &indexing.receiver));
    EXPECT_EQ (indexing.errors, 1);
    ASSERT_TRUE (load->from_location (clap->plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                      mine.getFullPathName().toRawUTF8(), nullptr));
    expectPresetValues (*stateOf (*clap), { { "drive", 11.0f }, { "ceiling", -2.0f } });
    EXPECT_FALSE (load->from_location (clap->plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                       broken.getFullPathName().toRawUTF8(), nullptr));
    EXPECT_EQ (clap->presetErrors.size(), 1u);
    expectPresetValues (*stateOf (*clap), { { "drive", 11.0f } }); // unchanged
    provider->destroy (provider);
    folder.deleteRecursively();
}
