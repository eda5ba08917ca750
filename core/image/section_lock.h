#pragma once
// Holds a critical section for its scope, so that an exception thrown while
// it is held (std::bad_alloc from talloc, above all) cannot leave it taken.
// Works with the pool's sections (FuncThread::cs, FuncThread::csn[i]) and with
// any pair of static enter and leave procedures (the disk-stream store's).
// An inactive lock takes nothing: for sections needed only while several
// threads run.

#include <pthread.h>

namespace orx {

class SectionLock {
public:
    using Proc = void (*)();

    explicit SectionLock(pthread_mutex_t& m, bool active = true) : mutex_(active ? &m : nullptr)
    {
        if (mutex_)
            pthread_mutex_lock(mutex_);
    }
    SectionLock(Proc enter, Proc leave, bool active = true) : leave_(active ? leave : nullptr)
    {
        if (leave_)
            enter();
    }
    ~SectionLock() { unlock(); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

    // Leaves the section before the scope ends; later calls do nothing.
    void unlock()
    {
        if (mutex_)
            pthread_mutex_unlock(mutex_);
        else if (leave_)
            leave_();
        mutex_ = nullptr;
        leave_ = nullptr;
    }

private:
    pthread_mutex_t* mutex_ = nullptr;
    Proc leave_ = nullptr;
};

} // namespace orx
