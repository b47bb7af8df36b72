#pragma once
// The liveness dots of the long daemon calls (create physical_drive, create
// drive_group): one "." a second on a stream while the call is outstanding.

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace subcmd {

// Writes one "." (no line break) a second on `out`, the first one second after
// construction. stop() returns only after the printer thread has ended, so no dot
// can follow it; the destructor stops too. Never writes anything else.
class ProgressDots {
public:
    explicit ProgressDots(std::ostream& out);
    ProgressDots(const ProgressDots&) = delete;
    ProgressDots& operator=(const ProgressDots&) = delete;
    ~ProgressDots();

    void stop();

private:
    void loop();

    std::ostream& m_out;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace subcmd
