/*
 * Runs a printer thread from construction: loop() waits on the condition variable with a
 * one-second timeout and writes a dot each time it expires, until stop() sets the flag under the
 * mutex, notifies, and joins.
 */
#include "internal/subcmd/progress_dots.h"

#include <chrono>

namespace subcmd {

ProgressDots::ProgressDots(std::ostream& out) : m_out(out), m_thread([this] { loop(); }) {}

ProgressDots::~ProgressDots() { stop(); }

void ProgressDots::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ProgressDots::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
        m_out << '.' << std::flush;
    }
}

}  // namespace subcmd
