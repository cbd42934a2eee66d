// Worker threads and locks over POSIX threads.
//
// `CThread` runs one function beside the main thread. The owner keeps the CThread
// for the life of the worker and stops it cooperatively: RequestStop sets the stop
// request under the thread's "TermMutex", the function checks StopRequested
// between two pieces of work and returns, and WaitForExit joins. Running() is an
// atomic hint: it turns false (with release order) as the function returns, so an
// owner that sees it false also sees everything the function wrote before.
//
// Shut-down never hangs for long: Stop and the destructor wait a bounded time
// (kStopWaitMs by default). A worker that has not returned by then is detached and
// reported on standard error; its thread keeps the CThread's state alive (the
// `CThread*` the function was given stays valid until it returns), but the owner
// must then leave the user data alive too (leak it), since the worker may still
// read it.
//
// `CMutex` is a named, non-recursive lock with real mutual exclusion; the name is
// only for diagnostics. `CMutexLock` holds one for a scope.
#pragma once

#include <cstdint>
#include <mutex>

class CMutex {
public:
    // The name must outlive the mutex (a literal, as every caller passes).
    explicit CMutex(const char* name) : name_(name) {}
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Blocks until the lock is held; answers true. Locking a mutex the thread
    // already holds is an error (it is not recursive).
    bool Lock() {
        mutex_.lock();
        return true;
    }
    // True when the lock was free and is now held.
    bool TryLock() { return mutex_.try_lock(); }
    void Unlock() { mutex_.unlock(); }
    const char* Name() const { return name_; }

private:
    std::mutex mutex_;
    const char* name_;
};

class CMutexLock {
public:
    explicit CMutexLock(CMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~CMutexLock() { mutex_.Unlock(); }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

private:
    CMutex& mutex_;
};

class CThread;
// The body of a worker; its answer is the thread's exit code.
using ThreadFunction = int (*)(CThread* thread);

class CThread {
public:
    // The longest a stop at shut-down waits for a worker.
    static constexpr uint32_t kStopWaitMs = 1000;

    // An idle thread object: not running, no thread, no stop request.
    CThread();
    // Stops a worker that is still running (bounded, see above) and releases it.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts `function(this)` on a new thread with the default stack. `flag` is
    // accepted and ignored. False, with LastError() set to the system's error
    // code, when the thread could not be created or this object still runs one;
    // Running() is then false (or stays true for the one still running). A thread
    // object whose function has returned may be started again.
    bool Start(ThreadFunction function, void* userData, int flag = 0);

    // Waits without limit until the thread has ended (nothing to do when none runs).
    void WaitForExit();
    // Waits at most timeoutMs; true when the thread has ended (it is then joined).
    bool WaitForExit(uint32_t timeoutMs);
    // Sets the stop request and waits at most timeoutMs for the thread to end;
    // false when it is still running (it is left running and joinable).
    bool Stop(uint32_t timeoutMs = kStopWaitMs);

    // The stop request, read and written under the termination mutex. Once set it
    // stays set for this object.
    void RequestStop();
    bool StopRequested();
    // The termination mutex ("TermMutex"), for owners that guard more under it.
    CMutex& TermMutex();

    // True from Start until the function has returned (acquire read).
    bool Running() const;
    // The system error code of the last failed Start, else 0.
    int LastError() const;
    // The function's answer once it has returned, else 0.
    int ExitCode() const;
    void* UserData() const;

    struct State;

private:
    friend struct State;
    // The copy of a thread object that the worker's function is handed; it shares
    // the owner's state and owns nothing.
    explicit CThread(State* state);

    State* state_;
    bool owner_;
};

// Suspends the calling thread for that many milliseconds.
void Thread_Sleep(uint32_t milliseconds);

// Test hook: the next Start fails as if the system refused with this error code.
void Thread_FailNextStartForTesting(int error);
