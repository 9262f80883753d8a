#pragma once
// KeyAsk is one add-a-key panel's state: the providers asked for, what was typed for each, the
// words of each failed save, and whether saves run. It saves the typed keys one after another
// through GuestAPI::saveKey and reports once, with the providers still without a key: after a
// save with no failures, on "Not now", on closing, or when its time is up. A replaced panel is
// dropped and never reports; a save that finishes after the panel ended reports nowhere.
// The view (views/KeyAskPanel) draws it. Main thread.
#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"

namespace tarvish {

class KeyAsk : public std::enable_shared_from_this<KeyAsk> {
public:
    using Done = std::function<void(std::vector<std::string>)>;
    // How a key is checked and saved (GuestAPI::saveKey; tests may pass another).
    using Saver = std::function<void(const std::string& provider, const std::string& pasted,
                                     std::function<void(std::optional<std::string>)> done)>;

    static std::shared_ptr<KeyAsk> create(std::vector<std::string> providers, Done done, Saver saver = {});

    const std::vector<std::string>& providers() const { return providers_; }
    // "Add a key so Grok can answer", "Add keys so ChatGPT, Grok and Gemini can answer".
    std::string title() const;
    // Provider names in the table, joined "A", "A and B", "A, B and C".
    static std::string names(const std::vector<std::string>& providers);

    Published<std::map<std::string, std::string>> keys;    // typed text per provider
    Published<std::map<std::string, std::string>> errors;  // words of the last failed save
    Published<bool> saving{false};
    // Emitted once when the panel ends (it reported or was dropped): the view closes.
    sigc::signal<void()> ended;

    void type(const std::string& provider, const std::string& text);
    bool canSave() const;
    void save();
    void notNow() { report(); }
    void closed() { report(); }
    void expired() { report(); }
    // Replaced by a newer panel: ends without reporting.
    void drop();
    bool over() const { return over_; }

    std::vector<std::string> stillMissing() const;

private:
    KeyAsk(std::vector<std::string> providers, Done done, Saver saver);
    void next(std::vector<std::string> left);
    void report();

    std::vector<std::string> providers_;
    Done done_;
    Saver saver_;
    bool over_ = false;
};

}  // namespace tarvish
