/*
 * Hands work to one detached thread that serves the whole program. A caller stores a pointer under
 * the lock, notifies, and waits until the thread sets it back to null, so the caller's function
 * outlives its use. One caller at a time: another would overwrite the pending pointer.
 */
#include "AudioThread.h"

namespace vt::hostfuzz
{

AudioThread& AudioThread::instance()
{
    static auto* thread = new AudioThread(); // never destroyed: the thread lives as long as the program
    return *thread;
}

AudioThread::AudioThread()
{
    std::thread ([this] { loop(); }).detach();
}

void AudioThread::loop()
{
    for (;;)
    {
        std::unique_lock<std::mutex> held (lock);
        changed.wait (held, [this] { return task != nullptr; });
        const auto* work = task;
        const bool again = repeating;
        // Released while the work runs, so that repeatWhile can take the lock to set `stop`. A
        // repeated block runs at least once, even if `call` has already returned.
        held.unlock();
        do
            (*work)();
        while (again && ! [this] {
            const std::lock_guard<std::mutex> l (lock);
            return stop;
        }());
        held.lock();
        task = nullptr;
        changed.notify_all();
    }
}

void AudioThread::run (const std::function<void()>& work)
{
    std::unique_lock<std::mutex> held (lock);
    task = &work;
    repeating = false;
    changed.notify_all();
    changed.wait (held, [this] { return task == nullptr; });
}

void AudioThread::repeatWhile (const std::function<void()>& block, const std::function<void()>& call)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        task = &block;
        repeating = true;
        stop = false;
    }
    changed.notify_all();
    call();
    std::unique_lock<std::mutex> held (lock);
    stop = true;
    changed.wait (held, [this] { return task == nullptr; });
}

} // namespace vt::hostfuzz
