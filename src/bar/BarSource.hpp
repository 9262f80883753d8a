#pragma once
// BarSource is the feed of one session's bar over the running application: it gathers the
// bar's input from the bar controller (SessionUI), the context the application hands it
// (its session's SessionContext: the session's bar model, tools, tool statuses, preset changes),
// the activity pill it is handed (ActivityPill) and the update service; answers the view
// model's questions through the core script and the keyring (keyring answers arrive later and
// redraw); tells its view when any of them changed; and carries every click to the bar
// controller or the one service the click names. It keeps one state of its own, whether the
// tool dots are open. The only bar file that touches SessionUI and CoreEngine.
//
// Owned by its BarView; holds the context and the controller weakly. Main thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bar/BarFeed.hpp"
#include "bar/BarInput.hpp"

namespace tarvish {

class ActivityPill;
class SessionUI;
struct SessionContext;

class BarSource : public BarFeed {
public:
    // The forced update pill's answer on a copy that can't update itself.
    static constexpr const char* updateFromPackageManager = "Update Tarvish with your package manager.";

    BarSource(std::weak_ptr<SessionContext> context, ActivityPill& pill, std::shared_ptr<SessionUI> ui, bool stacked,
              bool still = false);
    ~BarSource() override;
    BarSource(const BarSource&) = delete;
    BarSource& operator=(const BarSource&) = delete;

    // The bar's input now.
    BarInput input() const;
    BarQueries& queries();

    BarContent content() override;
    void perform(const BarOp& op) override;
    void setSecret(const std::string& text) override;
    bool still() const override { return still_; }

private:
    class Queries;
    void watch();
    void modeChanged();
    void performOn(SessionUI& ui, SessionContext& context, const BarOp& op);
    void update(bool forced, SessionUI& ui);

    std::weak_ptr<SessionContext> context_;
    std::weak_ptr<SessionUI> ui_;
    ActivityPill& pill_;  // lives as long as the process
    bool stacked_;
    bool still_;
    bool brandsOpen_ = false;
    std::unique_ptr<Queries> queries_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
