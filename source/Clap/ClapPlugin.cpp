/*
 * Drives a JUCE audio processor through the calls a CLAP host makes. Audio is copied from the
 * host's input to its output buffers and processed there in place, cut into pieces at the event
 * times. The host's parameter events go into the processor through applyEvent, and the outbox
 * carries changes the other way. Latency and state changes may be reported from any thread, so
 * they only raise atomic flags and ask for a callback; onMainThread then tells the host. init must
 * come before activation, since it looks up the host's extensions and adds the listeners.
 */
#include "ClapPlugin.h"

#include "ClapEditorHost.h"
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/Presets.h"

#include <cstring>

namespace
{
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    // JUCE hands this type to the next processor constructed, so it has to be set before
    // createPluginFilter runs.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    return processor;
}

} // namespace

ClapPlugin::ClapPlugin (const clap_host_t* host, const clap_plugin_t& calls)
    : audioProcessor (createProcessor()),
      params (*audioProcessor),
      outbox (params,
              [this]
              {
    // A host that is not processing collects the editor's changes with a flush.
    if (hostSide.params != nullptr
        && (hostSide.threads == nullptr || ! hostSide.threads->is_audio_thread (hostSide.host)))
        hostSide.params->request_flush (hostSide.host);
      }),
editor (std::make_unique<ClapEditorHost> (hostSide, *audioProcessor))
{
    // The call table is copied rather than shared, so each instance has a plugin_data of its own,
    // from which of() gets back to this object.
    hostSide.host = host;
    clapPlugin = calls;
    clapPlugin.desc = &vt::clap::descriptor();
    clapPlugin.plugin_data = this;
}

ClapPlugin::~ClapPlugin()
{
    // Members are destroyed in reverse order of declaration, which would end hostSide before the
    // editor that was built on it. Resetting the editor here makes it go first. The listeners are
    // taken off next, because the outbox is destroyed before the processor that would still point
    // to it.
    editor.reset();
    audioProcessor->removeListener (&outbox);
    audioProcessor->removeListener (this);
}

bool ClapPlugin::init()
{
    // CLAP forbids asking the host for extensions before init, so this cannot move to the
    // constructor. It also precedes addListener, whose callbacks may need the host's extensions.
    hostSide.lookUpExtensions();
    jassert (hostSide.onMainThread());

    audioProcessor->setPlayConfigDetails (2, 2, 48000.0, 512);
    audioProcessor->addListener (&outbox);
    audioProcessor->addListener (this);
    // The starting point for announceLatency: the host is told only of values that differ from
    // this one.
    announcedLatency = latency();
    return true;
}

bool ClapPlugin::activate (double sampleRate, uint32_t, uint32_t maxFrames)
{
    jassert (hostSide.onMainThread());
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (! (sampleRate > 0.0) || maxFrames == 0)
        return false;
    // Set before prepareToPlay, so that the processor's getSampleRate and getBlockSize already
    // give the new values inside it.
    audioProcessor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    audioProcessor->prepareToPlay (sampleRate, (int) maxFrames);
    active = true;
    // Preparing at another rate can change the latency, and CLAP lets a plug-in announce that
    // during activation.
    announceLatency();
    return true;
}

void ClapPlugin::deactivate()
{
    jassert (hostSide.onMainThread());
    active = false;
    audioProcessor->releaseResources();
    // A change flagged while active can be told now. The exchange also clears the flag, so a later
    // onMainThread does not handle it again.
    if (latencyChanged.exchange (false))
        announceLatency();
}

void ClapPlugin::reset()
{
    audioProcessor->reset();
}

// Told while inactive or being activated; an active plug-in asks for a restart first.
void ClapPlugin::announceLatency()
{
    // With 0 announced and 64 now, the host is called once; a second call finds 64 equal to 64 and
    // returns.
    const auto now = latency();
    if (now == announcedLatency)
        return;
    announcedLatency = now;
    if (hostSide.latency != nullptr)
        hostSide.latency->changed (hostSide.host);
}

void ClapPlugin::onMainThread()
{
    jassert (hostSide.onMainThread());
    // Reading and clearing in one atomic step keeps a change that another thread reports at this
    // moment: it sets the flag again and asks for another callback.
    if (latencyChanged.exchange (false))
    {
        if (active)
            hostSide.host->request_restart (hostSide.host); // announced when active again
        else
            announceLatency();
    }
    if (stateChanged.exchange (false) && hostSide.state != nullptr)
        hostSide.state->mark_dirty (hostSide.host);
}

// From whichever thread changed the processor (a choice in the editor, a restored state).
void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    bool wake = false;
    // Only a flag going from false to true asks for a callback; one already set is covered by the
    // earlier request. The exchange stands left of the || so that it runs whatever wake holds.
    if (details.latencyChanged)
        wake = latencyChanged.exchange (true) == false || wake;
    if (details.nonParameterStateChanged)
        wake = stateChanged.exchange (true) == false || wake;
    if (wake)
        hostSide.host->request_callback (hostSide.host);
}

bool ClapPlugin::portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (index != 0)
        return false;
    // Zeroing first also ends the name with a null, as strncpy writes at most CLAP_NAME_SIZE - 1
    // characters.
    std::memset (&info, 0, sizeof (info));
    info.id = 0;
    std::strncpy (info.name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = portChannels;
    info.port_type = portChannels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // Input and output both have id 0, so this pairs them and lets the host pass one buffer for
    // both. process then skips its copy.
    info.in_place_pair = 0;
    return true;
}

bool ClapPlugin::configInfo (uint32_t index, clap_audio_ports_config_t& config)
{
    if (index >= kConfigs)
        return false;
    std::memset (&config, 0, sizeof (config));
    const bool mono = index == 1;
    config.id = index;
    std::strncpy (config.name, mono ? "Mono" : "Stereo", CLAP_NAME_SIZE - 1);
    config.input_port_count = config.output_port_count = 1;
    config.has_main_input = config.has_main_output = true;
    config.main_input_channel_count = config.main_output_channel_count = mono ? 1 : 2;
    config.main_input_port_type = config.main_output_port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    return true;
}

// Only while inactive, as CLAP has it; the processor takes the layout as the VST3's does.
bool ClapPlugin::selectConfig (clap_id id)
{
    jassert (hostSide.onMainThread());
    if (active || id >= kConfigs)
        return false;
    const auto set = id == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! audioProcessor->setBusesLayout (layout))
        return false;
    // Changed only once the processor has accepted the layout, so portInfo keeps reporting the old
    // channel count after a refusal.
    portChannels = id == 1 ? 1u : 2u;
    return true;
}

void ClapPlugin::setRenderMode (clap_plugin_render_mode mode)
{
    jassert (hostSide.onMainThread());
    audioProcessor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
}

bool ClapPlugin::parameterValue (clap_id id, double& value) const
{
    const auto* p = params.find (id);
    if (p == nullptr)
        return false;
    value = ClapParameters::plainOf (*p, p->getValue());
    return true;
}

void ClapPlugin::applyEvent (const clap_event_header_t& event) noexcept
{
    // Event type numbers have a meaning only within their space, so both must match before the
    // cast below.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE)
        return;
    const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);
    if (auto* p = params.find (change.param_id, change.cookie))
    {
        // Must stay alive until set returns, because set notifies the listeners, the outbox among
        // them.
        const ClapParameterOutbox::FromHost fromHost;
        ClapParameters::set (*p, change.value);
    }
}

// Applies the events in list order without regard to their times, then sends what the outbox
// holds.
void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    if (in != nullptr)
        for (uint32_t i = 0, n = in->size (in); i < n; ++i)
            if (const auto* event = in->get (in, i))
                applyEvent (*event);
    outbox.sendTo (out);
}

void ClapPlugin::processRange (const clap_audio_buffer_t& output, int channels, uint32_t from, uint32_t to) noexcept
{
    // Empty pieces are normal: an event at sample 0, or several events at one sample, leave
    // nothing to process between them.
    if (to <= from)
        return;
    // The view refers to the host's own channel memory, so processBlock writes its result straight
    // into the output.
    juce::AudioBuffer<float> view (output.data32, channels, (int) from, (int) (to - from));
    audioProcessor->processBlock (view, noMidi);
}

// Parameter events take effect at their own sample: the block is processed in pieces that
// end where an event falls.
clap_process_status ClapPlugin::process (const clap_process_t& p) noexcept
{
    jassert (hostSide.onAudioThread());
    const uint32_t frames = p.frames_count;
    const clap_audio_buffer_t* output = p.audio_outputs_count > 0 ? &p.audio_outputs[0] : nullptr;
    const clap_audio_buffer_t* input = p.audio_inputs_count > 0 ? &p.audio_inputs[0] : nullptr;
    // With no buffer to fill, the parameter events still have to be applied, or the host's changes
    // would be lost.
    if (output == nullptr || output->data32 == nullptr)
    {
        flush (p.in_events, p.out_events);
        return CLAP_PROCESS_CONTINUE;
    }
    const int channels = (int) juce::jmin (output->channel_count, 2u);
    for (int ch = 0; ch < channels; ++ch)
    {
        // Checked for each channel: a mono input with a stereo output fills channel 0 from the
        // input and channel 1 with silence.
        const bool hasInput = input != nullptr && input->data32 != nullptr && (uint32_t) ch < input->channel_count;
        const float* in = hasInput ? input->data32[ch] : nullptr;
        float* out = output->data32[ch];
        if (in == nullptr)
            std::fill (out, out + frames, 0.0f);
        else if (in != out)
            std::copy (in, in + frames, out);
    }

    // Held over the whole block, so a thread that takes the callback lock to change the processor
    // cannot slip in between two pieces.
    const juce::ScopedLock lock (audioProcessor->getCallbackLock());
    uint32_t done = 0;
    const auto* events = p.in_events;
    const uint32_t count = events != nullptr ? events->size (events) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* event = events->get (events, i);
        if (event == nullptr)
            continue;
        // With 512 frames and events at 100 and 600, the pieces are 0 to 100 and 100 to 512. The
        // late event is clamped to 512 and so is first heard in the next block.
        const uint32_t at = juce::jmin (event->time, frames);
        processRange (*output, channels, done, at);
        // Never moves back: an event at 50 after one at 100 is applied at 100, and no sample is
        // processed twice.
        done = juce::jmax (done, at);
        applyEvent (*event);
    }
    processRange (*output, channels, done, frames);
    outbox.sendTo (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

bool ClapPlugin::save (const clap_ostream_t& stream)
{
    jassert (hostSide.onMainThread());
    juce::MemoryBlock state;
    audioProcessor->getStateInformation (state);
    auto* bytes = static_cast<const char*> (state.getData());
    // A stream may take fewer bytes than offered, so writing goes on from where it stopped. A
    // result of 0 counts as failure, since it would otherwise loop for ever.
    for (size_t written = 0; written < state.getSize();)
    {
        const auto n = stream.write (&stream, bytes + written, state.getSize() - written);
        if (n <= 0)
            return false;
        written += (size_t) n;
    }
    return true;
}

// A state that is not the plug-in's changes nothing.
bool ClapPlugin::load (const clap_istream_t& stream)
{
    jassert (hostSide.onMainThread());
    juce::MemoryBlock state;
    char chunk[4096];
    for (;;)
    {
        const auto n = stream.read (&stream, chunk, sizeof (chunk));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        state.append (chunk, (size_t) n);
        // 64 << 20 is 67,108,864 bytes. Checking after each chunk bounds the memory a stream can
        // claim and keeps the size within the int passed to restoreState.
        if (state.getSize() > (64u << 20))
            return false; // no state of ours is near this size
    }
    auto* clipper = dynamic_cast<ClipperProcessor*> (audioProcessor.get());
    if (clipper == nullptr || ! clipper->restoreState (state.getData(), (int) state.getSize()))
        return false;
    stateChanged = false; // the host's own state: nothing for it to save again
    afterRestore();
    return true;
}

// Parameters the host shows, and a latency that changed with them.
void ClapPlugin::afterRestore()
{
    if (hostSide.params != nullptr)
        hostSide.params->rescan (hostSide.host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    // Handles flags raised by the restore at once instead of waiting for the requested callback,
    // which will then find them cleared.
    onMainThread();
}

bool ClapPlugin::loadPreset (uint32_t locationKind, const char* location, const char* loadKey)
{
    jassert (hostSide.onMainThread());
    auto* clipper = dynamic_cast<ClipperProcessor*> (audioProcessor.get());
    std::optional<vt::presets::Preset> preset;
    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && loadKey != nullptr)
    {
        for (const auto& p : vt::presets::factoryPresets())
            if (p.name == juce::String::fromUTF8 (loadKey))
                preset = p;
    }
    else if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
        preset = vt::presets::userPresetIn (juce::File (juce::String::fromUTF8 (location)));
    // The text reported when no preset was found and presetState is therefore not called.
    juce::String error = "no such preset";
    auto state = clipper != nullptr && preset ? vt::presets::presetState (*preset, *clipper, error) : nullptr;
    const auto* host = hostSide.host;
    const auto* reply = static_cast<const clap_host_preset_load_t*> (host->get_extension (host, CLAP_EXT_PRESET_LOAD));
    if (reply == nullptr)
        reply = static_cast<const clap_host_preset_load_t*> (host->get_extension (host, CLAP_EXT_PRESET_LOAD_COMPAT));
    // The order matters: a non-null state implies that both clipper and preset are there, so
    // neither is dereferenced otherwise.
    if (state == nullptr || ! clipper->applySound (*state, preset->name))
    {
        if (reply != nullptr && reply->on_error != nullptr)
            reply->on_error (host, locationKind, location, loadKey, 0, error.toRawUTF8());
        return false;
    }
    // Unlike load, stateChanged is left as it is, so a change the preset reported marks the host's
    // project as unsaved.
    afterRestore();
    if (reply != nullptr && reply->loaded != nullptr)
        reply->loaded (host, locationKind, location, loadKey);
    return true;
}
