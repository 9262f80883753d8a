#pragma once
// HoverButtons is the bar of action buttons under a selected piece of text, and AskFlowView the
// panel that asks a guest about it. Until the select-and-ask work draws them fully, the bar is one
// plain button per action (the share buttons per target) and the panel one button per guest.
// Main thread.
#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

#include "hover/HoverAction.hpp"

namespace tarvish {

class HoverButtons : public Gtk::Box {
public:
    HoverButtons(const std::vector<std::string>& shareTargets, std::function<void(const HoverAction&)> act);
};

class AskFlowView : public Gtk::Box {
public:
    explicit AskFlowView(std::function<void(const AskPick&)> send);
};

}  // namespace tarvish
