/*
 * Maps a command line to one diagnostic job through two tables: a fixed list of rows saying what
 * each flag needs and how its answer is reported, and a map of jobs filled at run time by
 * registerJob. run walks the rows, looks the job up by the row's flag, calls it and turns the
 * returned variant into text and an exit status. Jobs therefore have to be registered before run
 * is called. The flag list and the usage text come from the same rows, so a new row shows up in
 * both.
 */
#include "checks/ModeDispatcher.hpp"

#include <algorithm>
#include <map>
#include <ostream>

namespace tarvish::ModeDispatcher {
namespace {

// The least number of arguments that must follow the flag. What they contain is not examined, so
// another flag standing there counts as a value too.
enum class Needs { present, oneValue, twoValues };

// How the dispatcher reports a job's answer.
enum class Report {
    check,     // failures as "FAIL …", then the summary line; 0 when none failed, else 1
    picture,   // success: "wrote <path>"; failure: the row's sentence; 0 or 1
    silent,    // success or failure, printed by the job; 0 or 1
    status,    // the job's own exit status
    text,      // the job's text, printed; 0
    done,      // the job printed what it had to; 0
};

struct Row {
    const char* flag;
    Needs needs;
    Report report;
    const char* ok = "";       // check: the summary when all rules hold
    // A check's text begins with a space because the count is printed directly before it: 2 and "
    // draft rule(s) failed" give "2 draft rule(s) failed".
    const char* failed = "";   // check: "<n> …" summary; picture: the failure sentence
    const char* arguments = "";  // the arguments as the usage shows them
};

// The order in which the flags are tested.
const std::vector<Row>& table() {
    // Position matters when several flags are given: with "--check-grid --check-draft" the draft
    // check runs, because its row stands first here, whatever the order on the command line.
    static const std::vector<Row> rows = {
        {"--play-voice", Needs::present, Report::status, "", "", "<category>"},
        {"--render-bubbles", Needs::twoValues, Report::silent, "", "", "<transcript> <png> [items] [group]"},
        {"--check-keystore", Needs::present, Report::check, "key store ok", " key store check(s) failed"},
        {"--import-key", Needs::present, Report::status, "", "", "<provider>  (the key on standard input)"},
        {"--mention-sample", Needs::present, Report::text, "", "", "[claude]"},
        {"--show-merge", Needs::twoValues, Report::done, "", "", "<transcript> <answers>"},
        {"--render-story", Needs::oneValue, Report::silent, "", "", "<path>"},
        {"--check-editor-addon", Needs::present, Report::check, "editor add-on rules ok", " editor add-on rule(s) failed"},
        {"--render-move", Needs::oneValue, Report::picture, "", "could not draw the move picture", "<png>"},
        {"--check-room", Needs::present, Report::silent},
        {"--show-room", Needs::oneValue, Report::done, "", "", "<chat key>"},
        {"--render-share", Needs::oneValue, Report::silent, "", "", "<path>"},
        {"--check-share", Needs::present, Report::silent},
        {"--render-move-frames", Needs::oneValue, Report::silent, "", "", "<path>"},
        {"--check-updates", Needs::present, Report::check, "update rules ok", " update rule(s) failed"},
        {"--check-guests", Needs::present, Report::check, "guest rules ok", " guest rule(s) failed"},
        {"--render-keys", Needs::oneValue, Report::picture, "", "could not draw the keys picture", "<png>"},
        {"--check-plugins-window", Needs::present, Report::done},
        {"--render-plugins", Needs::oneValue, Report::done, "", "", "<png> [installed|discover|add]"},
        {"--render-grid", Needs::oneValue, Report::picture, "", "could not draw the grid", "<png> [panes]"},
        {"--render-keyask", Needs::oneValue, Report::picture, "", "could not draw the key window", "<png> [arguments...]"},
        {"--render-phone-setup", Needs::oneValue, Report::picture, "", "could not draw the phone window", "<png>"},
        {"--check-log-follow", Needs::present, Report::silent, "", "", "[transcript]"},
        {"--check-draft", Needs::present, Report::check, "draft rules ok", " draft rule(s) failed"},
        {"--check-grid", Needs::present, Report::check, "grid rules ok", " grid rule(s) failed"},
        {"--render-hover", Needs::oneValue, Report::picture, "", "could not draw the hover picture", "<png> [mode]"},
        {"--render-activity", Needs::oneValue, Report::done, "", "", "<png> [explain]"},
    };
    return rows;
}

// Built on first use, so registering does not depend on the order in which static objects of
// different files are initialised. registerJob, clearJobs and run share this one map.
std::map<std::string, ModeJob>& jobs() {
    static std::map<std::string, ModeJob> registered;
    return registered;
}

// The exit status for a result that does not have the shape its flag asks for.
constexpr int misbehaved = 1;

}  // namespace

// A job under a flag that has no row in table() is stored but not reached, since run looks jobs up
// by the rows' flags.
void registerJob(const std::string& flag, ModeJob job) { jobs()[flag] = std::move(job); }
void clearJobs() { jobs().clear(); }

std::vector<std::string> flags() {
    std::vector<std::string> out;
    for (const auto& row : table()) out.push_back(row.flag);
    return out;
}

std::optional<int> run(const std::vector<std::string>& args, std::ostream& out,
                       const std::function<std::string()>& readInput, const std::function<void()>& starting) {
    // The outer loop is over the rows and the search over the arguments, which makes the table's
    // order decide. Only the first occurrence of a flag is considered.
    for (const auto& row : table()) {
        auto found = std::find(args.begin(), args.end(), row.flag);
        if (found == args.end()) continue;
        ModeCall call;
        call.args = args;
        call.at = static_cast<size_t>(found - args.begin());
        size_t following = args.size() - call.at - 1;
        // A flag short of values is passed over and later rows still get their turn. For {app,
        // --show-merge, a} the flag is at 1, so 3 - 1 - 1 = 1 argument follows, fewer than the two
        // needed.
        if (row.needs == Needs::oneValue && following < 1) continue;
        if (row.needs == Needs::twoValues && following < 2) continue;

        // The lookup comes before `starting` and before standard input is read, so a flag without
        // a job has neither effect. An entry holding an empty job counts as missing.
        auto job = jobs().find(row.flag);
        if (job == jobs().end() || !job->second) {
            out << row.flag << " is not available in this build of Tarvish." << std::endl;
            return 1;
        }
        if (starting) starting();
        // Standard input is read for this flag alone; for other flags call.input keeps its initial
        // value and the process does not wait for input.
        if (std::string(row.flag) == "--import-key" && readInput) call.input = readInput();
        ModeResult result = job->second(call);

        switch (row.report) {
            case Report::check: {
                // get_if gives null when the job returned another type than the row's report
                // expects; that ends as exit status 1 instead of an exception.
                auto* failures = std::get_if<std::vector<std::string>>(&result);
                if (!failures) return misbehaved;
                for (const auto& f : *failures) out << "FAIL " << f << "\n";
                if (failures->empty()) out << row.ok << std::endl;
                else out << failures->size() << row.failed << std::endl;
                return failures->empty() ? 0 : 1;
            }
            case Report::picture: {
                auto* ok = std::get_if<bool>(&result);
                if (!ok) return misbehaved;
                // The path is dereferenced without a test. This holds because the picture rows ask
                // for oneValue, so an argument is known to follow; a new picture row must do the
                // same.
                if (*ok) out << "wrote " << *call.after() << std::endl;
                else out << row.failed << std::endl;
                return *ok ? 0 : 1;
            }
            case Report::silent: {
                auto* ok = std::get_if<bool>(&result);
                out.flush();
                // A result that is no bool counts as a failure here, just like false.
                return ok && *ok ? 0 : 1;
            }
            case Report::status: {
                auto* status = std::get_if<int>(&result);
                out.flush();
                return status ? *status : misbehaved;
            }
            case Report::text: {
                auto* text = std::get_if<std::string>(&result);
                if (!text) return misbehaved;
                out << *text << std::endl;
                return 0;
            }
            // The result is not looked at, so such a job cannot signal failure through its return
            // value.
            case Report::done:
                out.flush();
                return 0;
        }
    }
    return std::nullopt;
}

bool wantsHelp(const std::vector<std::string>& args) {
    // The first element is the program's name and is skipped; an empty list has none, and stepping
    // past its end would be undefined.
    return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

std::string usage() {
    std::string text =
        "usage: tarvish-app [--project <folder>] [--attach-only] [<folder or tarvishmac: link>...]\n"
        "       tarvish-app <mode flag> [arguments]\n"
        "\n"
        "  --project <folder>   open a tab working in the folder\n"
        "  --attach-only        start without a tab, for bars under outside terminals\n"
        "  --help, -h           show this text\n"
        "\n"
        "Mode flags run one built-in check or picture, print what it reports and exit:\n";
    for (const auto& row : table()) {
        text += "  ";
        text += row.flag;
        // Rows without an argument text hold "", whose first character is the terminating zero, so
        // their line ends right after the flag with no trailing space.
        if (*row.arguments) {
            text += " ";
            text += row.arguments;
        }
        text += "\n";
    }
    return text;
}

}  // namespace tarvish::ModeDispatcher
