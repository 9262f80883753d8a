#pragma once
// LogFollowCheck is the built-in rule check of the --check-log-follow mode: an acceptance check
// for behaviour that lives in other subsystems (copying, saved keys, where a message came from,
// starting Claude, pasted text and listen-only, transcripts, the phone). Each rule builds a small
// fixed situation, calls the real operations and prints one line: "ok   <sentence>" when it
// holds, "FAIL <sentence>" when it does not. A group of rules whose subsystem is not built yet
// prints "skip <what> (not built yet)" instead: it is neither run nor counted as holding.
//
// The rules run in a fixed order of steps (LogFollowCheck.cpp). The rule groups live beside it,
// one file per subject (LogFollowRules*.cpp), and share the Harness below.
//
// To add a group: write `void name(Harness&)` in a LogFollowRules file, declare it below, put it
// in its step's row of the step table in LogFollowCheck.cpp (in place of the "not built yet"
// entry), and add its lines to LogFollowCheckTest.
//
// Main thread; one run per process.
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "core/BarItem.hpp"

namespace tarvish::LogFollowCheck {

// What every rule group shares: the output, the result, the two temporary folders and the small
// helpers the rules build their cases with.
class Harness {
public:
    explicit Harness(std::ostream& out);
    ~Harness();  // removes the temporary folders
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Prints the rule's line; a broken rule makes the whole check fail.
    void check(bool ok, const std::string& sentence);
    // Prints that a rule (or a group) is not checked because its subsystem is not built yet.
    void skip(const std::string& what);
    bool result() const { return result_; }

    // "tarvish-np-<pid>-<random>" in the system's temporary folder, made on first use, mode 0700.
    const std::string& projectFolder();
    // "tarvish-logfollow-<pid>-<random>" in the system's temporary folder, made on first use,
    // mode 0700.
    const std::string& logFolder();

    // The fixed time every transcript record of the check carries.
    static constexpr const char* recordTime = "2026-11-26T09:00:00.000Z";
    // base64url of the text's bytes, without padding.
    static std::string b64(const std::string& text);
    // The bar item {"id":"c1","key":"k","label":"Go","icon":"copy","target":"","kind":"suggestion",
    // "review":false,"source":<source>,"action":<actionJson>}, built as text; none when that text
    // does not decode (an action that is not JSON, a source holding a quote).
    static std::optional<BarItem> item(const std::string& actionJson, const std::string& source);
    // One JSON object as one line of text.
    static std::string line(const std::map<std::string, JSONValue>& members);

private:
    std::ostream& out_;
    bool result_ = true;
    std::string projectFolder_;
    std::string logFolder_;
};

// The rule groups, in the order they run.
// New projects: the folder and brief rules run first, the template-card rules later.
enum class NewProjectStep { foldersAndBriefs, templateCards };
void newProjectRules(Harness& h, NewProjectStep step);
void copyRules(Harness& h);           // what a copy action copies
void messageOriginRule(Harness& h);   // Claude is told where a message was typed
void phoneKeyRule(Harness& h);        // a key typed on the phone lands in the project's env file
void phoneQuestionRules(Harness& h);  // the bar's question fields the phone gets
void deliveryTableRules(Harness& h);  // how each kind of bar action is acted on from the phone
void permissionRules(Harness& h);     // permission prompts and questions from the phone
void reachRules(Harness& h);          // which addresses the phone can open
void computerOnlyRule(Harness& h);    // Claude hears that a question is on the computer only
void pushCopyRules(Harness& h);       // a copy text rides in a push up to its limit
void badgeRule(Harness& h);           // what the app icon's badge counts
void longCopyRule(Harness& h);        // a long copy's notification opens the app
void actionTypeRule(Harness& h);      // the phone link leaves action types to Delivery
void pastedTextRules(Harness& h);     // pasted text and listen-only
void claudeStartRules(Harness& h);    // when starting Claude offers the installer
void transcriptRules(Harness& h);     // transcripts followed in pieces, chat items, held messages
void outboxRules(Harness& h);         // the phone outbox: once, found in the chat, deleted, failed, restarted
void chatDeltaRules(Harness& h);     // what of a changed chat is sent to the phone again
// On a real transcript: a new line is read in time, and the tail gives the newest items.
void sampleRules(Harness& h, const std::string& sample);

// Runs every step in order, printing to `out`; true when no rule broke. With a sample
// transcript the sample rules run last.
bool run(const std::optional<std::string>& sample, std::ostream& out);
// The same on standard output (the mode flag's job).
bool run(const std::optional<std::string>& sample);

}  // namespace tarvish::LogFollowCheck
