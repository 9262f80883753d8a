#pragma once
// Updates is the self-update service and the minimum-version check. Self-update runs through an
// UpdateBackend; on Linux the package manager updates the program, so the standard backend is
// off: it never checks or installs, "Check for Updates" says where updates come from and remote
// requests hear that this copy can't update itself. The minimum check runs all the same: every
// third hour it reads <site>/min-versions.json and publishes `required` when this build is below
// the minimum the services accept (the bar's update pill shows it).
//
// The pure rules (what "Check for Updates" does, when a relaunch installs a newer build at once,
// how long "Later" hides an update) are UpdateRules, checked by --check-updates.
// Process-wide (shared()); main thread. The backend's callbacks must arrive on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class Updates;

// The updater that fetches and installs new builds. Its findings come back through
// Updates::noUpdateFound, checkAborted and updateReady, on the main thread.
class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;
    // Whether this copy may update itself at all.
    virtual bool enabled() const = 0;
    // Starts the updater (called once, only when enabled).
    virtual void start(Updates& updates) = 0;
    // A check that shows no window.
    virtual void checkInBackground() = 0;
    // Whether the updater can check now (not busy with a download).
    virtual bool canCheck() const = 0;
    // The updater's own check with its own windows.
    virtual void checkInteractively() = 0;
};

// The standard backend on Linux: updates come from the package manager.
class PackageManagerUpdates : public UpdateBackend {
public:
    bool enabled() const override { return false; }
    void start(Updates&) override {}
    void checkInBackground() override {}
    bool canCheck() const override { return false; }
    void checkInteractively() override {}
};

namespace UpdateRules {

struct OnCheck {
    enum class Kind { installing, restart, busy, check };
    Kind kind;
    std::string build;  // restart: the ready build
    bool operator==(const OnCheck&) const = default;
};

// What "Check for Updates" does, first match wins: installing; a ready build that is not empty
// → restart with it; the updater can check → check; otherwise busy.
OnCheck onCheck(const std::optional<std::string>& ready, bool installing, bool canCheck);

// Times are seconds since 1970. A newer build found now installs without asking when the user
// asked to restart into an update, this process was launched after that (it is the relaunch)
// and fewer than 300 s have passed since the ask.
bool installAtOnce(std::optional<double> askedAt, double launched, double now);
inline constexpr double installAtOnceWithin = 300;

// "Later" keeps the offer of the same build hidden for a day; a newer build asks at once.
bool laterHides(const std::string& ready, const std::string& laterBuild, std::optional<double> laterAt, double now);
inline constexpr double laterHidesFor = 86400;

// The broken update rules as sentences (empty when all hold).
std::vector<std::string> selfCheck();

}  // namespace UpdateRules

class Updates {
public:
    static Updates& shared();
    Updates();
    ~Updates();

    // This build (the build number the build system gives) and what the site asks for.
    std::string currentBuild;
    // True exactly when both read as whole decimal numbers and `build` is the smaller.
    static bool isBelow(const std::string& build, const std::string& minimum);

    // Replaces the updater (tests give a fake); the standard one is PackageManagerUpdates.
    void setBackend(std::unique_ptr<UpdateBackend> backend);
    bool enabled() const { return backend_->enabled(); }

    // Starts the updater (when enabled), the hourly timer and the first minimum check; once.
    void start();
    // A background check unless one ran within 600 s (now: regardless).
    void checkQuietly(bool now);
    // Fetches the minimum-versions file and updates `required`.
    void checkMinimum();
    // "Check for Updates" in the menu: an alert, or the updater's own check.
    void checkNow();
    // Installs the ready update and relaunches; nothing while installing or with none ready.
    void restartToUpdate();
    // A request to update now from the phone or the hook socket; `report` hears one or two
    // sentences.
    void updateNow(std::function<void(const std::string&)> report);

    // The backend's findings.
    void noUpdateFound();
    void checkAborted(const std::string& error);
    void updateReady(const std::string& version, std::function<void()> installNow);

    Published<std::optional<std::string>> readyVersion;
    Published<bool> installing{false};
    Published<bool> required{false};
    bool installWhenReady = false;
    std::function<void(const std::string&)> reportUpdate;

    // Where the minimum-versions file lives: "<site>/min-versions.json"; none when no site is
    // known. Set by the application (the configured site, else the first service base).
    std::function<std::optional<std::string>()> site;
    static constexpr const char* minimumFile = "/min-versions.json";
    // The key of the minimum build in that file (the services' name for this product line).
    static constexpr const char* minimumKey = "mac";

    // A modal question with buttons in order; `answer` gets the index of the button chosen.
    struct Alert {
        std::string message;
        std::string info;
        std::vector<std::string> buttons;
    };
    std::function<void(const Alert&, std::function<void(int)> answer)> showAlert;

    // Seconds since 1970 (tests replace it).
    std::function<double()> clock;
    double launched = 0;
    static constexpr double hour = 3600;
    static constexpr double quietInterval = 600;
    static constexpr int minimumEveryHours = 3;
    static constexpr double minimumTimeout = 15;
    static constexpr const char* askedAtKey = "updateRestartAskedAt";

    // Tests: back to a fresh service (timer stopped, nothing ready, standard backend).
    void reset();
    int hours() const { return hours_; }

private:
    void tick();
    void alert(Alert a, std::function<void(int)> answer = {});
    void endRequest(const std::string& sentence);

    std::unique_ptr<UpdateBackend> backend_;
    bool started_ = false;
    Timer hourly_;
    int hours_ = 0;
    double lastQuiet_ = -1e18;
    std::function<void()> installNow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
