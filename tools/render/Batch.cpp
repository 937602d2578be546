/*
 * Renders a batch on several threads and prints its results as a table. Workers in renderAll claim
 * files from a shared counter, fill that file's slot in results and queue its index; the calling
 * thread empties the queue and makes the callbacks. The mutex guards the queue, while atomics
 * carry the progress of files still rendering.
 */
#include "Batch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vt::render
{

std::vector<FileResult> renderAll (const Job& job, const std::function<void (const FileResult&)>& finished,
                                   const std::function<void (const juce::String&)>& status)
{
    const int count = (int) job.files.size();
    // Three files with eight jobs get three workers. The inner max keeps the upper limit from
    // falling below one for an empty list.
    const int workers = juce::jlimit (1, std::max (1, count), job.jobs);

    std::vector<FileResult> results ((size_t) count);
    std::vector<std::atomic<double>> done ((size_t) count);
    std::vector<std::atomic<bool>> running ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        results[(size_t) i].file = job.files[(size_t) i];
        done[(size_t) i] = 0.0;
        running[(size_t) i] = false;
    }

    // Processors are made here, on the thread that owns JUCE, one per worker.
    std::vector<std::unique_ptr<ClipperProcessor>> processors;
    for (int w = 0; w < workers; ++w)
        processors.push_back (std::make_unique<ClipperProcessor>());

    std::atomic<int> next { 0 };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<int> completed;
    int remaining = count;

    const double started = juce::Time::getMillisecondCounterHiRes();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back (
            [&, w]
            {
            // Each index is handed out once. Every worker stops on its first index past the end,
            // so the counter finishes above count.
            for (int i = next++; i < count; i = next++)
            {
                // No lock is needed: the slot belongs to this worker until its index is queued,
                // and the mutex then makes the writes visible to the caller.
                auto& r = results[(size_t) i];
                // A batch run again after an interruption renders only the rest.
                r.skipped = job.skips (r.file);
                if (! r.skipped)
                {
                    running[(size_t) i] = true;
                    r.error = renderGuarded (r.file, job, *processors[(size_t) w], r.summary,
                                             [&done, i] (double f) { done[(size_t) i] = f; });
                    // Read now, because this processor goes on to the worker's next file.
                    r.mode = processors[(size_t) w]->apvts.getParameter ("mode")->getCurrentValueAsText();
                    // Cleared before queueing, so a file is not counted both as finished and as
                    // running.
                    running[(size_t) i] = false;
                }
                std::lock_guard<std::mutex> g (lock);
                completed.push_back (i);
                wake.notify_one();
            }
        });

    while (true)
    {
        std::deque<int> ready;
        juce::String line;
        {
            std::unique_lock<std::mutex> g (lock);
            // A timeout also continues, which keeps the status line moving during long files.
            wake.wait_for (g, std::chrono::milliseconds (200), [&] { return ! completed.empty(); });
            // Takes the whole queue at once, so the callbacks run without holding up the workers.
            ready.swap (completed);
            remaining -= (int) ready.size();
            int busy = 0;
            // Finished files count as one each, running ones by their fraction: one finished and
            // two at 0.5 and 0.25 make 1.75, or 0.4375 of four files.
            double share = count - remaining;
            for (int i = 0; i < count; ++i)
                if (running[(size_t) i])
                {
                    ++busy;
                    share += done[(size_t) i];
                }
            const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            line = batchStatus (count - remaining, busy, count, share / count, elapsed);
        }
        // Files are reported in the order they finish; the returned vector keeps the order of
        // job.files.
        for (int i : ready)
            if (finished)
                finished (results[(size_t) i]);
        if (remaining == 0)
            break;
        if (status)
            status (line);
    }
    // A std::thread destroyed while joinable ends the program, and the workers still use these
    // locals.
    for (auto& t : threads)
        t.join();
    return results;
}

juce::String resultTable (const std::vector<FileResult>& results)
{
    // Starts at the width of the heading "file".
    int nameWidth = 4;
    for (const auto& r : results)
        nameWidth = std::max (nameWidth, r.file.input.getFileName().length());

    auto cell = [] (const juce::String& text, int width) { return text.paddedLeft (' ', width); };
    juce::String t;
    t << juce::String ("file").paddedRight (' ', nameWidth) << "  result " << cell ("in LUFS", 9)
      << cell ("out LUFS", 9) << cell ("out dBTP", 9) << cell ("out dBFS", 9) << cell ("clip dB", 8) << "\n";
    for (const auto& r : results)
    {
        t << r.file.input.getFileName().paddedRight (' ', nameWidth) << "  ";
        if (r.error.isNotEmpty())
        {
            t << "FAILED  " << r.error << "\n";
            continue;
        }
        if (r.skipped)
        {
            t << "skipped (already there)\n";
            continue;
        }
        // The summary is read only for rendered files. Both result words are padded to seven
        // characters, which lines the numbers up under the headings.
        const auto& s = r.summary;
        // "over": written with --codec-safe-best, some decode still above the limit.
        t << (s.codecSafeSettled ? "ok     " : "over   ") << cell (levelText (s.in.integratedLufs), 9)
          << cell (levelText (s.out.integratedLufs), 9) << cell (levelText (s.out.truePeakDb, 2), 9)
          << cell (levelText (s.out.samplePeakDb, 2), 9) << cell (juce::String (s.maxReductionDb, 1), 8) << "\n";
    }
    return t;
}

} // namespace vt::render
