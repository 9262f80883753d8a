/*
 * Drives an updater through its backend and, separately, compares this build with a minimum
 * fetched from the site. An hourly timer starts quiet checks; the backend's findings come back
 * through noUpdateFound, checkAborted and updateReady, and updateReady brings the install function
 * that restartToUpdate needs. These paths share readyVersion and installing, which also hold back
 * further checks. Entry points that check for updates call start themselves.
 */
#include "core/Updates.hpp"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Defaults.hpp"
#include "platform/Http.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Trace.hpp"

#ifndef TARVISH_BUILD_NUMBER
#define TARVISH_BUILD_NUMBER ""
#endif

namespace tarvish {

namespace UpdateRules {

OnCheck onCheck(const std::optional<std::string>& ready, bool installing, bool canCheck) {
    // Tested first because restartToUpdate leaves readyVersion set, so during an install both
    // conditions hold.
    if (installing) return {OnCheck::Kind::installing, {}};
    if (ready && !ready->empty()) return {OnCheck::Kind::restart, *ready};
    if (canCheck) return {OnCheck::Kind::check, {}};
    return {OnCheck::Kind::busy, {}};
}

bool installAtOnce(std::optional<double> askedAt, double launched, double now) {
    // Asked at 1000, launched at 1002, now 1008: installs. Launched at 940 is the run that asked,
    // so it does not; nor does it at 1300, when exactly 300 s have passed.
    return askedAt && launched > *askedAt && now - *askedAt < installAtOnceWithin;
}

bool laterHides(const std::string& ready, const std::string& laterBuild, std::optional<double> laterAt, double now) {
    // With Later chosen at 1000, the same build stays hidden up to, but not at, 87400. Without a
    // stored time nothing is hidden.
    return laterBuild == ready && laterAt && now - *laterAt < laterHidesFor;
}

std::vector<std::string> selfCheck() {
    // An arbitrary instant; the rules depend on the offsets from it, such as 600 s against the
    // limit of 300.
    constexpr double t = 1'000'000;
    std::vector<std::string> broken;
    if (!installAtOnce(t, t + 2, t + 8)) broken.push_back("the relaunch after Restart installs a newer build at once");
    if (installAtOnce(t, t - 60, t + 8))
        broken.push_back("not in the run you clicked in (the updater is already installing)");
    if (installAtOnce(t, t + 2, t + 600)) broken.push_back("not long after: then it waits for your click");
    if (!laterHides("b1", "b1", t, t + 3600)) broken.push_back("Later hides the update for a while");
    if (laterHides("b1", "b1", t, t + 90'000)) broken.push_back("a day later it asks again");
    if (laterHides("b2", "b1", t, t)) broken.push_back("a newer build always asks");
    return broken;
}

}  // namespace UpdateRules

namespace {

// GLib counts microseconds, hence the division to get seconds.
double wallClock() { return static_cast<double>(g_get_real_time()) / 1e6; }

std::optional<long long> wholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::size_t at = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // A sign alone is no number; "+7" reads as 7.
    if (at == text.size()) return std::nullopt;
    // strtoll would skip leading spaces and stop quietly at the first other character, so "7a" has
    // to be refused here.
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

}  // namespace

Updates& Updates::shared() {
    static Updates updates;
    return updates;
}

Updates::Updates() : currentBuild(TARVISH_BUILD_NUMBER), backend_(std::make_unique<PackageManagerUpdates>()) {
    clock = wallClock;
    // Needs clock to be set first.
    launched = clock();
}

// Timer and network callbacks watch this flag through a weak_ptr, so one that arrives late stops
// before touching the destroyed object.
Updates::~Updates() { *alive_ = false; }

bool Updates::isBelow(const std::string& build, const std::string& minimum) {
    // Compared as numbers: 9 is below 10, though as text it would sort after it. If either side is
    // unreadable, the answer is false.
    auto b = wholeNumber(build), m = wholeNumber(minimum);
    return b && m && *b < *m;
}

void Updates::setBackend(std::unique_ptr<UpdateBackend> backend) { backend_ = std::move(backend); }

void Updates::reset() {
    hourly_.cancel();
    *alive_ = false;
    // Callbacks made before the reset watch the old flag, now false and released, so they do
    // nothing; later ones watch this new flag.
    alive_ = std::make_shared<bool>(true);
    backend_ = std::make_unique<PackageManagerUpdates>();
    started_ = false;
    hours_ = 0;
    lastQuiet_ = -1e18;
    installNow_ = nullptr;
    readyVersion.set(std::nullopt);
    installing.set(false);
    required.set(false);
    installWhenReady = false;
    reportUpdate = nullptr;
    clock = wallClock;
    launched = clock();
}

void Updates::start() {
    if (started_) return;
    started_ = true;
    // The minimum check runs whether or not this copy updates itself: the services may refuse
    // a build that is too old, and the bar tells the user so.
    if (backend_->enabled()) backend_->start(*this);
    std::weak_ptr<bool> alive = alive_;
    hourly_ = MainQueue::every(hour, [this, alive] {
        if (auto a = alive.lock(); a && *a) tick();
    });
    // The first read happens now, since the timer reaches its own first one only at the third
    // tick.
    checkMinimum();
}

void Updates::tick() {
    checkQuietly(false);
    ++hours_;
    if (hours_ % minimumEveryHours == 0) checkMinimum();
}

void Updates::checkQuietly(bool now) {
    start();
    if (!backend_->enabled()) return;
    const double at = clock();
    // A check at 1000 blocks another at 1600 but not at 1601. The very low starting value lets the
    // first one through.
    if (!now && at - lastQuiet_ <= quietInterval) return;
    // Holds even when now is true: a build that is ready or installing needs no further check.
    if (readyVersion.get() || installing.get()) return;
    lastQuiet_ = at;
    backend_->checkInBackground();
}

void Updates::checkMinimum() {
    std::optional<std::string> base = site ? site() : std::nullopt;
    if (!base || base->empty()) return;
    // Trailing slashes are dropped because minimumFile begins with one.
    std::string url = *base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += minimumFile;
    if (!Http::isAllowedUrl(url)) return;
    Http::Request request;
    request.url = url;
    request.timeoutSeconds = minimumTimeout;
    // A cached copy could hide a minimum that was raised since the last read.
    request.bypassCache = true;
    request.headers = {{"User-Agent", "Tarvish"}};
    std::weak_ptr<bool> alive = alive_;
    Http::get(request, [this, alive](Http::Response response) {
        if (auto a = alive.lock(); !a || !*a) return;
        // No answer or an unreadable file leaves `required` as it was.
        if (response.status < 200 || response.status >= 300) return;
        auto file = JSONValue::parse(response.body);
        if (!file || !file->isObject()) return;
        const std::string minimum = file->stringAt(minimumKey).value_or("");
        const bool below = isBelow(currentBuild, minimum);
        // Sets required either way, so a lowered minimum clears it again; the update check follows
        // only when the build is below.
        if (!required.set(below) || !below) return;
        trace("update required: build " + currentBuild + " is below " + minimum);
        checkQuietly(true);
    });
}

void Updates::alert(Alert a, std::function<void(int)> answer) {
    // An empty function stands in for a missing answer, so showAlert can call it without testing.
    if (showAlert) showAlert(a, answer ? std::move(answer) : [](int) {});
    else trace("update: " + a.message + " " + a.info);
}

void Updates::checkNow() {
    start();
    if (!backend_->enabled()) {
        alert({"Updates are off for this copy of Tarvish.", "Updates come from your package manager.", {"OK"}});
        return;
    }
    auto decision = UpdateRules::onCheck(readyVersion.get(), installing.get(), backend_->canCheck());
    using K = UpdateRules::OnCheck::Kind;
    switch (decision.kind) {
        case K::installing:
            alert({"Tarvish is updating.", "It closes and opens again in a moment.", {"OK"}});
            return;
        case K::restart: {
            std::weak_ptr<bool> alive = alive_;
            alert({"We need to update Tarvish",
                   "Build " + decision.build + ". Tarvish restarts and your tabs come back as they were.",
                   {"Update", "Later"}},
                  [this, alive](int chosen) {
                      // Index 0 is Update, from the button order above. The alert may be answered
                      // after a reset, so the flag is tested first.
                      if (auto a = alive.lock(); a && *a && chosen == 0) restartToUpdate();
                  });
            return;
        }
        case K::busy:
            alert({"Tarvish is getting an update.", "When it's ready, the bar shows Update.", {"OK"}});
            return;
        case K::check:
            backend_->checkInteractively();
            return;
    }
}

void Updates::restartToUpdate() {
    if (installing.get() || !installNow_) return;
    // Set before the install begins, so a second call returns at the guard above.
    installing.set(true);
    trace("update: restart to install build " + readyVersion.get().value_or("?") + " (now " + currentBuild + ")");
    // Stored before installing because the relaunched process reads it in updateReady to decide
    // whether to install a newer build at once.
    Defaults::shared().set(askedAtKey, JSONValue(clock()));
    installNow_();
}

void Updates::updateNow(std::function<void(const std::string&)> report) {
    if (!backend_->enabled()) {
        report("This copy of Tarvish can't update itself (your package manager updates it).");
    } else if (installing.get()) {
        report("Tarvish on your computer is updating now.");
    } else if (const auto& ready = readyVersion.get(); ready && !ready->empty()) {
        report("Updating Tarvish on your computer to build " + *ready + ". It restarts in a moment.");
        restartToUpdate();
    } else {
        // The request is recorded before the check starts, so a finding that arrives during the
        // call still reaches it.
        installWhenReady = true;
        reportUpdate = report;
        report("Looking for a new Tarvish…");
        checkQuietly(true);
    }
}

void Updates::endRequest(const std::string& sentence) {
    installWhenReady = false;
    // Taken out and cleared before the call, so a report that makes a new request does not have
    // that request wiped afterwards.
    auto report = std::move(reportUpdate);
    reportUpdate = nullptr;
    if (report) report(sentence);
}

void Updates::noUpdateFound() {
    // Quiet checks end without a word; only a pending request gets a sentence.
    if (installWhenReady) endRequest("Tarvish on your computer is up to date (build " + currentBuild + ").");
}

void Updates::checkAborted(const std::string& error) {
    if (installWhenReady) endRequest("Couldn't check for an update: " + error);
}

void Updates::updateReady(const std::string& version, std::function<void()> installNow) {
    // Stored before either path below, since restartToUpdate does nothing without it.
    installNow_ = std::move(installNow);
    readyVersion.set(version);
    if (installWhenReady) {
        // Reports first, because the restart may end the process.
        endRequest("Updating Tarvish on your computer to build " + version + ". It restarts in a moment.");
        restartToUpdate();
        return;
    }
    auto asked = Defaults::shared().get(askedAtKey);
    // A missing time, or one that is not a number, means no install at once; the build then waits
    // in readyVersion.
    std::optional<double> askedAt = asked ? asked->number() : std::nullopt;
    if (UpdateRules::installAtOnce(askedAt, launched, clock())) {
        trace("update: newer build " + version + " found right after updating; installing it too");
        restartToUpdate();
    }
}

}  // namespace tarvish
