#pragma once
// AskFlowView draws the ask panel of one AskFlow: a dark card 304 wide with two pages. The
// model list offers the Claude models, then each API provider (its chosen model and a menu to
// choose another or remove its key; "Add key" and a key field in place when it has none). The
// question page shows the guest, a question field with Send, the ready-made jobs and the answer
// mode. The view keeps nothing: it is rebuilt from the flow after every change the flow
// reports (a page, a key field, a mode, a key or model changed elsewhere); the typed question
// lives in the flow. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <functional>
#include <memory>

#include "hover/AskFlow.hpp"

namespace tarvish {

class AskFlowView : public Gtk::Box {
public:
    static constexpr int width = 304;

    // Observes `flow`, which outlives the view. `still`: drawn for a picture (no live field or menu).
    explicit AskFlowView(AskFlow& flow, bool still = false);
    // A panel with a flow of its own whose choice goes to `send` (the chat's bubble grab).
    explicit AskFlowView(std::function<void(const AskPick&)> send);
    ~AskFlowView() override;

    AskFlow& flow() { return *flow_; }
    // The question field while the question page shows.
    Gtk::Entry* questionField() { return field_; }

private:
    void rebuild();
    void later();
    Gtk::Widget* header(const std::string& title, bool back);
    Gtk::Widget* models();
    Gtk::Widget* row(const std::string& dotHex, const std::string& name, const std::string& detail,
                     const std::string& menuProvider, std::function<void()> pressed);
    Gtk::Widget* modelMenu(const std::string& provider);
    Gtk::Widget* question(const std::string& who);

    AskFlow* flow_ = nullptr;
    std::unique_ptr<AskFlow> owned_;
    bool still_ = false;
    Gtk::Box* page_ = nullptr;
    Gtk::Entry* field_ = nullptr;
    sigc::connection changed_;
    bool pending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
