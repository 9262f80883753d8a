#pragma once
// ProcessMode says what kind of run this process is. A run that only draws pictures or runs
// checks writes no settings and starts no processes; the stores that would read the user's files
// answer from their picture stand-ins instead. The mode is set once, before the job runs (the
// command-line dispatcher, a picture job, a test that draws), and read by any subsystem.
// Any thread: the flag is atomic.
#include <atomic>

namespace tarvish {

class ProcessMode {
public:
    // The process only draws pictures or runs checks.
    static bool picturesOnly() { return picturesOnly_.load(std::memory_order_relaxed); }
    static void setPicturesOnly(bool on) { picturesOnly_.store(on, std::memory_order_relaxed); }

private:
    static inline std::atomic<bool> picturesOnly_{false};
};

}  // namespace tarvish
