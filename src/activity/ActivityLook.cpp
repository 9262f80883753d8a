#include "activity/ActivityLook.hpp"

#include <algorithm>

#include "activity/ActivityFormat.hpp"

namespace tarvish::ActivityLook {

namespace {

constexpr const char* amber = "#E0A36B";
constexpr const char* grey = "#6A6A6A";
constexpr const char* blue = "#5B8CFF";
constexpr const char* atWork = "#7FB58A";
constexpr const char* helperGrey = "#8E8E8E";
constexpr const char* middleDot = " \u00B7 ";
constexpr const char* waitingText = "Waiting for you";
// Repeats from this many on are told as a count; fewer read as spending fast.
constexpr long long toldRepeats = 4;

std::string counted(long long n, const char* one, const char* many) {
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

long long leftCount(const ActivityClaude& claude) {
    return std::count_if(claude.procs.begin(), claude.procs.end(), [](const auto& p) { return p.status == "left"; });
}

}  // namespace

std::string pillLabel(const ActivityCounts& c) {
    std::string out;
    auto add = [&out](const std::string& part) { out += (out.empty() ? "" : middleDot) + part; };
    if (c.claudes > 0) add(counted(c.claudes, "Claude", "Claudes"));
    if (c.helpers > 0) add(counted(c.helpers, "helper", "helpers"));
    if (c.helpers <= 0 && c.claudes <= 0 && c.left > 0) add(std::to_string(c.left) + " left running");
    return out;
}

std::optional<std::string> pillDot(const ActivityCounts& c) {
    if (c.left > 0) return "#E5675F";
    if (c.hard + c.looping > 0) return amber;
    return std::nullopt;
}

bool pillShown(const ActivityCounts& c) { return c.claudes > 0 || c.left > 0; }

std::string claudeTint(const ActivityClaude& c) {
    if (!c.active) return grey;
    return c.runaway ? amber : atWork;
}

std::string claudeSymbol(const ActivityClaude& c) { return c.active ? "sparkle" : "moon.zzz"; }

std::string claudeSymbolColour(const ActivityClaude& c) { return c.active ? "#9FD3AA" : "#8A8A8A"; }

std::string claudeLine(const ActivityClaude& c) {
    if (!c.active) return leftText(c);
    // Claude Code runs but no turn is under way: it waits at its prompt, it does not think.
    if (!c.working && !c.step) return waitingText;
    return ActivityFormat::step(c.step).value_or("Thinking");
}

std::string leftText(const ActivityClaude& c) {
    const long long n = leftCount(c);
    if (n == 0) return "Finished";
    if (n == 1) return "Finished \u00B7 1 thing still running";
    return "Finished \u00B7 " + std::to_string(n) + " things still running";
}

std::string claudeFigure(const ActivityClaude& c) {
    return c.active ? ActivityFormat::tokens(c.perMin) + "/min" : ActivityFormat::tokens(c.total);
}

std::string claudeFigureTip(const ActivityClaude& c) {
    return ActivityFormat::tokens(c.total) + (c.active ? " tokens so far" : " tokens in all");
}

std::string claudeSparkColour(const ActivityClaude& c) { return c.runaway ? amber : blue; }

bool offersStopAll(const ActivityClaude& c) {
    return std::count_if(c.procs.begin(), c.procs.end(), [](const auto& p) { return p.status != "stopped"; }) >= 2;
}

std::string helperTint(const ActivityHelper& h) {
    if (h.stopped) return grey;
    return h.looping ? amber : helperGrey;
}

std::string helperSymbol(const ActivityHelper& h) {
    return h.looping && !h.stopped ? "arrow.triangle.2.circlepath" : "person.2";
}

std::string helperTip(const ActivityHelper& h) {
    if (h.stopped) return "Stopped by you";
    return ActivityFormat::step(h.step).value_or("Working");
}

std::string helperRate(const ActivityHelper& h) {
    return h.looping ? "looping?" : ActivityFormat::tokens(h.perMin) + "/min";
}

std::string helperRateTip(const ActivityHelper& h) {
    if (!h.looping) return "Tokens a minute";
    if (h.repeats < toldRepeats) return "It is spending tokens fast";
    return "It did the same step " + std::to_string(h.repeats) + " times in a row";
}

std::string procSymbol(const ActivityProc& p) {
    if (p.status == "left") return "exclamationmark.circle";
    if (p.status == "stopped") return "pause.circle";
    return "terminal";
}

std::string statusWord(const std::string& status) {
    if (status == "hard") return "working hard";
    if (status == "left") return "left running";
    if (status == "stopped") return "stopped";
    return "running";
}

std::string procDetail(const ActivityProc& p) {
    if (p.status == "hard") return ActivityFormat::whole(p.cpu) + "% CPU";
    if (p.status == "left") return "left running \u00B7 " + ActivityFormat::age(p.ageSec);
    if (p.status == "stopped") return p.blocked ? "blocked" : "stopped";
    return ActivityFormat::age(p.ageSec);
}

std::string procDetailTip(const ActivityProc& p) {
    std::string tip = statusWord(p.status);
    if (p.status == "stopped") return tip;
    return tip + middleDot + ActivityFormat::whole(p.cpu) + "% CPU" + middleDot + ActivityFormat::mem(p.memMB) + middleDot +
           ActivityFormat::age(p.ageSec);
}

bool procDetailDim(const ActivityProc& p) { return p.status == "running" || p.status == "stopped"; }

std::string blockSymbol(const ActivityProc& p) { return p.blocked ? "arrow.uturn.backward" : "nosign"; }

std::string blockLabel(const ActivityProc& p) {
    if (p.blocked) return "Allow again: Claude may run " + p.rule + " again";
    return "Don't run again: Claude Code won't run " + p.rule + " in this project";
}

bool stopOffered(const ActivityProc& p) { return p.status != "stopped"; }

bool stopDanger(const ActivityProc& p) { return p.status != "running"; }

}  // namespace tarvish::ActivityLook
