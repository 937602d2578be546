#pragma once

// The host's audio thread for the host-sequence fuzzer: one thread for the life of the test
// program, as a host keeps one, so that every block is processed on the same thread (a new
// thread's first touch of a plug-in's thread-local data allocates, which a host meets once).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vt::hostfuzz
{

class AudioThread
{
public:
    static AudioThread& instance();

    // `task` on the audio thread; returns when it has run.
    void run (const std::function<void()>& task);
    // `block` on the audio thread again and again for as long as `call` runs on this one.
    void repeatWhile (const std::function<void()>& block, const std::function<void()>& call);

private:
    AudioThread();
    void loop();

    std::mutex lock;
    std::condition_variable changed;
    const std::function<void()>* task = nullptr;
    bool repeating = false, stop = false;
};

} // namespace vt::hostfuzz
