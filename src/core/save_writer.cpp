#include "core/save_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "core/console.h"
#include "core/save_area.h"
#include "platform/thread/thread.h"

namespace {

thread_local bool t_isWriter = false;

// The writer: its queue of batches, whether it is writing one, the report lines
// it kept, and the thread (started with the first batch, joined at exit).
struct Writer {
    std::mutex lock;
    std::condition_variable wake;  // a batch came, or the writer should stop
    std::condition_variable idle;  // the queue emptied
    std::deque<std::vector<LoadSaveWrite>> queue;
    bool busy = false;
    bool stopping = false;
    std::vector<std::string> reports;
    CThread thread;

    // At exit the writer finishes what is queued (the runner's shut-down has waited
    // for it already); the thread's own stop is bounded.
    ~Writer() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.WaitForExit(CThread::kStopWaitMs);
    }
};

Writer& TheWriter() {
    static Writer writer;
    return writer;
}

void WriteBatch(const std::vector<LoadSaveWrite>& batch) {
    for (const LoadSaveWrite& file : batch)
        LoadSave_WriteWholeFile(file.path.c_str(), file.bytes.data(), static_cast<int32_t>(file.bytes.size()));
}

int Run(CThread* self) {
    auto* writer = static_cast<Writer*>(self->UserData());
    t_isWriter = true;
    std::unique_lock<std::mutex> hold(writer->lock);
    for (;;) {
        writer->wake.wait(hold, [writer] { return writer->stopping || !writer->queue.empty(); });
        if (writer->queue.empty()) return 0;  // stopping, nothing left
        std::vector<LoadSaveWrite> batch = std::move(writer->queue.front());
        writer->queue.pop_front();
        writer->busy = true;
        hold.unlock();
        WriteBatch(batch);
        hold.lock();
        writer->busy = false;
        if (writer->queue.empty()) writer->idle.notify_all();
    }
}

void PrintReports(std::vector<std::string>& lines) {
    if (MessageConsole == nullptr) return;
    for (const std::string& line : lines) MessageConsole->Output("%s", line.c_str());
}

}  // namespace

void LoadSave_QueueWrites(const LoadSaveWrite* files, int32_t count) {
    if (files == nullptr || count <= 0) return;
    Writer& writer = TheWriter();
    std::vector<LoadSaveWrite> batch(files, files + count);
    {
        std::lock_guard<std::mutex> hold(writer.lock);
        // Without a thread the files are written now, on this thread.
        if (!writer.stopping && (writer.thread.Running() || writer.thread.Start(Run, &writer))) {
            // A waiting batch of no other file than these would only be written over.
            std::erase_if(writer.queue, [&batch](const std::vector<LoadSaveWrite>& waiting) {
                return std::all_of(waiting.begin(), waiting.end(), [&batch](const LoadSaveWrite& file) {
                    return std::any_of(batch.begin(), batch.end(),
                                       [&file](const LoadSaveWrite& next) { return next.path == file.path; });
                });
            });
            writer.queue.push_back(std::move(batch));
            writer.wake.notify_one();
            return;
        }
    }
    WriteBatch(batch);
}

void LoadSave_WaitForWrites() {
    if (t_isWriter) return;
    Writer& writer = TheWriter();
    std::vector<std::string> lines;
    {
        std::unique_lock<std::mutex> hold(writer.lock);
        writer.idle.wait(hold, [&writer] { return writer.queue.empty() && !writer.busy; });
        lines.swap(writer.reports);
    }
    PrintReports(lines);
}

void LoadSave_PollWrites() {
    Writer& writer = TheWriter();
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> hold(writer.lock);
        lines.swap(writer.reports);
    }
    PrintReports(lines);
}

bool LoadSave_DeferReport(const char* line) {
    if (!t_isWriter) return false;
    Writer& writer = TheWriter();
    std::lock_guard<std::mutex> hold(writer.lock);
    writer.reports.emplace_back(line);
    return true;
}
