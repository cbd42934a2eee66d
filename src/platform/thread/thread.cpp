#include "platform/thread/thread.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>

// Everything a worker touches lives here, shared by the owner's CThread and the
// running thread and freed by whichever lets go last. So a worker that outlives its
// owner (abandoned after a bounded stop) never writes to freed memory.
struct CThread::State {
    std::atomic<int> references{1};
    std::atomic<bool> running{false};
    CMutex termMutex{"TermMutex"};
    bool stopRequest = false;  // guarded by termMutex

    // The end of the current run, for bounded waits.
    std::mutex endMutex;
    std::condition_variable ended;
    bool hasEnded = true;  // guarded by endMutex

    // Owner side only.
    pthread_t handle{};
    bool joinable = false;
    int lastError = 0;

    // Written by Start before the thread exists, read by the thread.
    ThreadFunction function = nullptr;
    void* userData = nullptr;
    std::atomic<int> exitCode{0};

    CThread view{this};

    void Acquire() { references.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

namespace {

std::atomic<int> g_failNextStart{0};

void* Thread_Entry(void* argument) {
    auto* state = static_cast<CThread::State*>(argument);
    const int result = state->function(&state->view);
    state->exitCode.store(result, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(state->endMutex);
        state->hasEnded = true;
        // Release: an owner that reads false also sees the function's writes.
        state->running.store(false, std::memory_order_release);
    }
    state->ended.notify_all();
    state->Release();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

CThread::CThread() : state_(new State), owner_(true) {}

CThread::CThread(State* state) : state_(state), owner_(false) {}

CThread::~CThread() {
    if (!owner_) return;
    if (state_->joinable && !Stop(kStopWaitMs)) {
        std::fprintf(stderr, "Thread: a worker did not stop within %u ms; it is left running\n",
                     static_cast<unsigned>(kStopWaitMs));
        pthread_detach(state_->handle);
        state_->joinable = false;
    }
    state_->Release();
}

bool CThread::Start(ThreadFunction function, void* userData, int /*flag*/) {
    State& s = *state_;
    if (s.running.load(std::memory_order_acquire)) {
        s.lastError = EBUSY;
        return false;
    }
    if (s.joinable) WaitForExit();  // the last run has returned; collect its thread
    s.function = function;
    s.userData = userData;
    s.exitCode.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(s.endMutex);
        s.hasEnded = false;
    }
    s.running.store(true, std::memory_order_release);
    s.Acquire();  // the thread's reference

    int error = g_failNextStart.exchange(0);
    if (error == 0) error = pthread_create(&s.handle, nullptr, Thread_Entry, &s);
    if (error != 0) {
        s.lastError = error;
        s.running.store(false, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(s.endMutex);
            s.hasEnded = true;
        }
        s.Release();
        return false;
    }
    s.joinable = true;
    s.lastError = 0;
    return true;
}

void CThread::WaitForExit() {
    if (!state_->joinable) return;
    pthread_join(state_->handle, nullptr);
    state_->joinable = false;
}

bool CThread::WaitForExit(uint32_t timeoutMs) {
    State& s = *state_;
    if (!s.joinable) return true;
    {
        std::unique_lock<std::mutex> lock(s.endMutex);
        if (!s.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&s] { return s.hasEnded; })) return false;
    }
    // The function has returned; the thread has only its exit left.
    WaitForExit();
    return true;
}

bool CThread::Stop(uint32_t timeoutMs) {
    RequestStop();
    return WaitForExit(timeoutMs);
}

void CThread::RequestStop() {
    CMutexLock lock(state_->termMutex);
    state_->stopRequest = true;
}

bool CThread::StopRequested() {
    CMutexLock lock(state_->termMutex);
    return state_->stopRequest;
}

CMutex& CThread::TermMutex() { return state_->termMutex; }

bool CThread::Running() const { return state_->running.load(std::memory_order_acquire); }
int CThread::LastError() const { return state_->lastError; }
int CThread::ExitCode() const { return state_->exitCode.load(std::memory_order_relaxed); }
void* CThread::UserData() const { return state_->userData; }

void Thread_Sleep(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void Thread_FailNextStartForTesting(int error) { g_failNextStart.store(error); }
