/*
 * Queues parameter changes made on the plug-in's side and turns them into CLAP events for the
 * host. JUCE's listener callbacks end in push, which stores the parameter's index and normalised
 * value in a ring and calls wake; sendTo takes them out in order and converts index to id and
 * value to plain units. The ring allows one writer and one reader at a time, so neither push nor
 * sendTo may run on two threads at once.
 */
#include "ClapParameterOutbox.h"

// Kept per thread, so that while one thread applies the host's events, a change made on another is
// still queued.
thread_local bool ClapParameterOutbox::applyingHostEvents = false;

ClapParameterOutbox::ClapParameterOutbox (const ClapParameters& p, std::function<void()> w)
    : parameters (p), wake (std::move (w))
{
}

void ClapParameterOutbox::push (int processorIndex, float normalised, Kind kind)
{
    if (applyingHostEvents)
        return;
    // The processor's indices are ours: the same list in the same order.
    if (processorIndex < 0 || processorIndex >= (int) parameters.count())
        return;
    const auto write = fifo.write (1);
    if (write.blockSize1 + write.blockSize2 == 0)
        return; // a host that never collects: the newest changes are dropped, not the plug-in
    changes[(size_t) (write.blockSize1 > 0 ? write.startIndex1 : write.startIndex2)] = { processorIndex, normalised,
                                                                                         kind };
    wake();
}

void ClapParameterOutbox::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    push (index, value, Kind::value);
}

void ClapParameterOutbox::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    push (index, 0.0f, Kind::begin);
}

void ClapParameterOutbox::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    push (index, 0.0f, Kind::end);
}

void ClapParameterOutbox::sendTo (const clap_output_events_t* out) noexcept
{
    // Returns before the ring is read, so the changes wait for a later call.
    if (out == nullptr)
        return;
    while (fifo.getNumReady() > 0)
    {
        const auto read = fifo.read (1); // committed when it goes out of scope
        const auto& change = changes[(size_t) (read.blockSize1 > 0 ? read.startIndex1 : read.startIndex2)];
        const clap_id id = parameters.idAt (change.index);
        bool sent = false;
        if (change.kind == Kind::value)
        {
            auto* p = parameters.find (id);
            clap_event_param_value_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = id;
            event.cookie = p;
            // The -1 in these four fields means no particular note, port, channel or key: the
            // change is for the parameter as a whole.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = p != nullptr ? ClapParameters::plainOf (*p, change.normalised) : 0.0;
            sent = out->try_push (out, &event.header);
        }
        else
        {
            // A gesture event carries no value; the 0.0f pushed with it is not read.
            clap_event_param_gesture_t event {};
            const auto type = change.kind == Kind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                         : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, (juce::uint16) type, 0 };
            event.param_id = id;
            sent = out->try_push (out, &event.header);
        }
        if (! sent)
            return; // AbstractFifo's read scope commits; the host's queue is full, drop this one
    }
}
