#pragma once
// ModeDispatcher reads the command line before anything else: a diagnostic mode flag runs one
// built-in check or picture job, prints what it reports and gives the process's exit status;
// without one the normal start follows. The flags are tested in a fixed order; the first that
// is present with the values it needs wins; a flag without its values is ignored.
//
// The jobs belong to the subsystems whose rules and views they exercise; each registers its
// job under its flag (registerJob). A flag whose job is not in this build prints one sentence
// saying so and exits 1: it never reports success for work it did not do.
//
// To add a job: write it in its subsystem, register it in checks/ModeJobs.cpp (or, for a
// picture, checks/views/PictureJobs.cpp), and add a row to ModeDispatcherTest.
// Main thread.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/ModeCall.hpp"

namespace tarvish {
namespace ModeDispatcher {

// Registers the job of a flag (replacing an earlier one).
void registerJob(const std::string& flag, ModeJob job);
void clearJobs();  // tests

// The flags in the order they are tested.
std::vector<std::string> flags();

// Runs the first mode flag that applies and returns its exit status; none for a normal start.
// `readInput` gives standard input when a job needs it. `starting` runs once, right before a
// job runs, and never when the normal start follows (a flag without its values, no flag) or the
// flag's job is missing: the process becomes a mode run only there.
std::optional<int> run(const std::vector<std::string>& args, std::ostream& out,
                       const std::function<std::string()>& readInput = {},
                       const std::function<void()>& starting = {});

// Asked for the usage: "--help" or "-h" anywhere after the program.
bool wantsHelp(const std::vector<std::string>& args);
// The usage text: the options of the normal start, then every mode flag with its arguments.
std::string usage();

}  // namespace ModeDispatcher
}  // namespace tarvish
