#pragma once
// The words, colours and symbols of the activity panel's rows and of the bar's activity pill,
// worked out from the snapshot's records: what a Claude's line says, how a process's detail and
// its tooltip read, which tint a bubble takes, when "stop everything" is offered. The views only
// lay these out. Pure; any thread.
#include <optional>
#include <string>

#include "activity/ActivityRecords.hpp"

namespace tarvish::ActivityLook {

// --- The bar's pill ---
constexpr const char* pillHelp = "What your Claudes are doing, and what they started";
// "2 Claudes · 3 helpers"; processes left running are named only when nothing else is at work.
std::string pillLabel(const ActivityCounts& counts);
// Red while a process is left running, else amber while one works hard or a helper loops.
std::optional<std::string> pillDot(const ActivityCounts& counts);
// The bar shows the pill only while a Claude is counted or a process was left running.
bool pillShown(const ActivityCounts& counts);

// --- A Claude's card ---
std::string claudeTint(const ActivityClaude& claude);
std::string claudeSymbol(const ActivityClaude& claude);
std::string claudeSymbolColour(const ActivityClaude& claude);
// The line under the name: the current step (or "Thinking") while at work, "Waiting for you"
// while Claude Code runs between turns with no step to tell, leftText() after.
std::string claudeLine(const ActivityClaude& claude);
// "Finished", "Finished · 1 thing still running", "Finished · 3 things still running".
std::string leftText(const ActivityClaude& claude);
// The rate beside the sparkline ("18k/min") and its tooltip, or the idle total and its tooltip.
std::string claudeFigure(const ActivityClaude& claude);
std::string claudeFigureTip(const ActivityClaude& claude);
std::string claudeSparkColour(const ActivityClaude& claude);
// "Stop everything it started" is offered while two or more of its processes are not stopped.
bool offersStopAll(const ActivityClaude& claude);

// --- A helper's pill ---
std::string helperTint(const ActivityHelper& helper);
std::string helperSymbol(const ActivityHelper& helper);
std::string helperTip(const ActivityHelper& helper);  // the description's tooltip
std::string helperRate(const ActivityHelper& helper);  // "looping?" or "46k/min"
std::string helperRateTip(const ActivityHelper& helper);

// --- A process's pill ---
std::string procSymbol(const ActivityProc& proc);
// "working hard", "left running", "stopped", else "running".
std::string statusWord(const std::string& status);
// "187% CPU", "left running · 4m", "blocked"/"stopped", else the age.
std::string procDetail(const ActivityProc& proc);
// "working hard · 187% CPU · 1.5 GB · 2h 3m"; only the word for a stopped process.
std::string procDetailTip(const ActivityProc& proc);
// The detail is dim for a running or stopped process, in the status colour otherwise.
bool procDetailDim(const ActivityProc& proc);
std::string blockSymbol(const ActivityProc& proc);
std::string blockLabel(const ActivityProc& proc);
bool stopOffered(const ActivityProc& proc);
bool stopDanger(const ActivityProc& proc);

}  // namespace tarvish::ActivityLook
