#include "core/Batch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vt::render
{

namespace
{
// A batch's shared state: the results, each file's progress, and the files the workers have
// finished, which the calling thread reports.
class BatchRun
{
public:
    BatchRun (const Job& j, int workerCount)
        : job (j),
          count ((int) j.run.files.size()),
          results ((size_t) count),
          done ((size_t) count),
          running ((size_t) count)
    {
        for (int i = 0; i < count; ++i)
        {
            results[(size_t) i].file = job.run.files[(size_t) i];
            done[(size_t) i] = 0.0;
            running[(size_t) i] = false;
        }
        // Processors are made here, on the thread that owns JUCE, one per worker.
        for (int w = 0; w < workerCount; ++w)
            processors.push_back (std::make_unique<ClipperProcessor>());
    }

    std::vector<FileResult> run (const std::function<void (const FileResult&)>& finished,
                                 const std::function<void (const juce::String&)>& status)
    {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < processors.size(); ++w)
            threads.emplace_back ([this, w] { work (*processors[w]); });
        for (int remaining = count; remaining > 0;)
        {
            juce::String line;
            const auto ready = awaitFinished (remaining, line);
            for (int i : ready)
                if (finished)
                    finished (results[(size_t) i]);
            if (remaining > 0 && status)
                status (line);
        }
        for (auto& t : threads)
            t.join();
        return std::move (results);
    }

private:
    const Job& job;
    const int count;
    std::vector<FileResult> results;
    std::vector<std::atomic<double>> done;
    std::vector<std::atomic<bool>> running;
    std::vector<std::unique_ptr<ClipperProcessor>> processors;
    std::atomic<int> next { 0 };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<int> completed;
    const double started = juce::Time::getMillisecondCounterHiRes();

    // A worker: the next file not taken yet, until there is none.
    void work (ClipperProcessor& processor)
    {
        for (int i = next++; i < count; i = next++)
        {
            auto& r = results[(size_t) i];
            // A batch run again after an interruption renders only the rest.
            r.skipped = job.run.skips (r.file);
            if (! r.skipped)
            {
                running[(size_t) i] = true;
                r.error = renderGuarded (r.file, job, processor, r.summary,
                                         [this, i] (double f) { done[(size_t) i] = f; });
                r.mode = processor.apvts.getParameter ("mode")->getCurrentValueAsText();
                running[(size_t) i] = false;
            }
            std::lock_guard<std::mutex> g (lock);
            completed.push_back (i);
            wake.notify_one();
        }
    }

    // The files finished since the last call, waiting at most a fifth of a second for one, and
    // the batch's progress in one line.
    std::deque<int> awaitFinished (int& remaining, juce::String& line)
    {
        std::deque<int> ready;
        std::unique_lock<std::mutex> g (lock);
        wake.wait_for (g, std::chrono::milliseconds (200), [&] { return ! completed.empty(); });
        ready.swap (completed);
        remaining -= (int) ready.size();
        int busy = 0;
        double share = count - remaining;
        for (int i = 0; i < count; ++i)
            if (running[(size_t) i])
            {
                ++busy;
                share += done[(size_t) i];
            }
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        line = batchStatus (count - remaining, busy, count, share / count, elapsed);
        return ready;
    }
};
} // namespace

std::vector<FileResult> renderAll (const Job& job, const std::function<void (const FileResult&)>& finished,
                                   const std::function<void (const juce::String&)>& status)
{
    const int count = (int) job.run.files.size();
    return BatchRun (job, juce::jlimit (1, std::max (1, count), job.run.jobs)).run (finished, status);
}

} // namespace vt::render
