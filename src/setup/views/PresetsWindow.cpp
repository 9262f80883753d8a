#include "setup/views/PresetsWindow.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>

#include "core/ToolCatalog.hpp"
#include "core/ToolInfo.hpp"
#include "platform/views/Colour.hpp"
#include "setup/Presets.hpp"
#include "setup/views/SetupStyle.hpp"

namespace tarvish::PresetsWindow {
namespace {

using SetupStyle::label;

constexpr int listWidth = 260;
constexpr int minWidth = 720, minHeight = 520;
const char* const kinds[] = {"openUrl", "runCommand", "sendText"};
const char* const kindNames[] = {"Open URL", "Run command", "Send to Claude"};

class PresetsView : public Gtk::Box {
public:
    explicit PresetsView(ToolCatalog& tools) : Gtk::Box(Gtk::Orientation::HORIZONTAL), catalog_(tools), model_(tools) {
        SetupStyle::install();
        add_css_class("presets");
        set_size_request(minWidth, minHeight);
        list_.add_css_class("presets-tools");
        list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_size_request(listWidth, -1);
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll->set_child(list_);
        append(*scroll);
        append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
        pane_.add_css_class("presets-pane");
        pane_.set_hexpand(true);
        append(pane_);
        // Kept with the watches: the list takes its rows away when it goes, after the pane.
        watches_.push_back(list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
            if (settingSelection_) return;
            model_.tool = row ? std::string(row->get_name()) : std::string();
            drawPane();
        }));
        watches_.push_back(catalog_.tools.changed().connect([this](const auto&) { drawTools(); drawPane(); }));
        watches_.push_back(catalog_.enabledTools.changed().connect([this](const auto&) { updateSwitches(); }));
        watches_.push_back(catalog_.toolStatus.changed().connect([this](const auto&) { drawTools(); drawPane(); }));
        watches_.push_back(catalog_.presetOverrides.changed().connect([this](const auto&) { updateRows(); }));
        model_.shown();
        drawTools();
        drawPane();
    }
    ~PresetsView() override {
        for (auto& c : watches_) c.disconnect();
    }

private:
    struct ToolRow {
        std::string id;
        Gtk::Switch* toggle;
        sigc::connection handler;
    };
    struct ButtonRow {
        Gtk::Entry* label;
        Gtk::Label* detail;
        sigc::connection handler;
    };

    void drawTools() {
        settingSelection_ = true;
        tools_.clear();
        while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
        for (const auto& tool : catalog_.tools.get()) {
            auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
            row->set_name(tool.id);
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* toggle = Gtk::make_managed<Gtk::Switch>();
            toggle->set_valign(Gtk::Align::CENTER);
            toggle->set_active(model_.enabled(tool.id));
            auto handler = toggle->property_active().signal_changed().connect(
                [this, id = tool.id, toggle] { model_.setEnabled(id, toggle->get_active()); });
            box->append(*toggle);
            auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
            dot->set_content_width(8);
            dot->set_content_height(8);
            dot->set_valign(Gtk::Align::CENTER);
            dot->set_draw_func([c = rgba(tool.color)](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                cr->set_source_rgba(c.red, c.green, c.blue, 1);
                cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
                cr->fill();
            });
            box->append(*dot);
            box->append(*label(tool.name, "presets-name"));
            auto* space = Gtk::make_managed<Gtk::Box>();
            space->set_hexpand(true);
            box->append(*space);
            auto status = statusOf(tool.id);
            if (auto text = Presets::statusText(status); !text.empty()) {
                auto* l = label(text, "presets-caption");
                l->add_css_class(status->kind == ToolStatus::Kind::ready      ? "presets-green"
                                 : status->kind == ToolStatus::Kind::checking ? "presets-dim"
                                                                              : "presets-orange");
                box->append(*l);
            }
            row->set_child(*box);
            list_.append(*row);
            if (tool.id == model_.tool) list_.select_row(*row);
            tools_.push_back({tool.id, toggle, handler});
        }
        settingSelection_ = false;
    }

    std::optional<ToolStatus> statusOf(const std::string& id) const {
        auto it = catalog_.toolStatus.get().find(id);
        return it == catalog_.toolStatus.get().end() ? std::nullopt : std::optional<ToolStatus>(it->second);
    }

    // The switches follow the stored tools without telling the model what it just said.
    void updateSwitches() {
        for (auto& row : tools_) {
            row.handler.block();
            row.toggle->set_active(model_.enabled(row.id));
            row.handler.unblock();
        }
    }

    void drawPane() {
        // The rows' connections go before the widgets they belong to.
        rows_.clear();
        while (auto* child = pane_.get_first_child()) pane_.remove(*child);
        auto tool = model_.tool.empty() ? std::nullopt : catalog_.tool(model_.tool);
        if (!tool) {
            auto* none = label("Select a tool to edit its buttons.", "presets-dim");
            pane_.append(*none);
            return;
        }
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        header->append(*label(tool->name, "presets-title"));
        auto* space = Gtk::make_managed<Gtk::Box>();
        space->set_hexpand(true);
        header->append(*space);
        auto* restore = Gtk::make_managed<Gtk::Button>("Restore defaults");
        restore->signal_clicked().connect([this] {
            model_.restoreDefaults();
            drawPane();
        });
        header->append(*restore);
        pane_.append(*header);
        auto status = statusOf(model_.tool);
        if (status && (status->kind == ToolStatus::Kind::missing || status->kind == ToolStatus::Kind::needsAuth)) {
            auto* setup = label("Setup: " + status->hint, "presets-caption");
            setup->add_css_class("presets-orange");
            setup->set_selectable(true);
            pane_.append(*setup);
        }
        const auto buttons = model_.buttons();
        for (size_t i = 0; i < buttons.size(); ++i) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* entry = Gtk::make_managed<Gtk::Entry>();
            entry->set_placeholder_text("Label");
            entry->set_size_request(200, -1);
            entry->set_text(Presets::label(buttons[i]));
            auto handler = entry->signal_changed().connect([this, i, entry] {
                typing_ = i;
                model_.relabel(i, entry->get_text());
                typing_.reset();
            });
            row->append(*entry);
            auto* detail = label(Presets::detail(buttons[i]), "presets-detail");
            detail->set_ellipsize(Pango::EllipsizeMode::END);
            detail->set_hexpand(true);
            row->append(*detail);
            auto* trash = Gtk::make_managed<Gtk::Button>();
            trash->set_icon_name("user-trash-symbolic");
            trash->set_has_frame(false);
            trash->set_tooltip_text("Remove");
            trash->signal_clicked().connect([this, i] {
                model_.remove(i);
                drawPane();
            });
            row->append(*trash);
            pane_.append(*row);
            rows_.push_back({entry, detail, handler});
        }
        pane_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        auto* addTitle = label("Add button", "presets-headline");
        pane_.append(*addTitle);
        auto* add = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* newLabel = Gtk::make_managed<Gtk::Entry>();
        newLabel->set_placeholder_text("Label");
        newLabel->set_size_request(160, -1);
        newLabel->set_text(model_.newLabel);
        auto* kind = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create({kindNames[0], kindNames[1], kindNames[2]}));
        kind->set_size_request(140, -1);
        for (guint k = 0; k < 3; ++k)
            if (model_.newKind == kinds[k]) kind->set_selected(k);
        auto* value = Gtk::make_managed<Gtk::Entry>();
        value->set_hexpand(true);
        value->set_placeholder_text(model_.valuePlaceholder());
        value->set_text(model_.newValue);
        auto* addButton = Gtk::make_managed<Gtk::Button>("Add");
        addButton->set_sensitive(model_.canAdd());
        auto refresh = [this, addButton, value] {
            addButton->set_sensitive(model_.canAdd());
            value->set_placeholder_text(model_.valuePlaceholder());
        };
        newLabel->signal_changed().connect([this, newLabel, refresh] {
            model_.newLabel = newLabel->get_text();
            refresh();
        });
        value->signal_changed().connect([this, value, refresh] {
            model_.newValue = value->get_text();
            refresh();
        });
        kind->property_selected().signal_changed().connect([this, kind, refresh] {
            model_.newKind = kinds[std::min<guint>(kind->get_selected(), 2)];
            refresh();
        });
        addButton->signal_clicked().connect([this] {
            model_.add();
            drawPane();
        });
        add->append(*newLabel);
        add->append(*kind);
        add->append(*value);
        add->append(*addButton);
        pane_.append(*add);
    }

    // The overrides changed: the rows show the script's list again, in place while it has the
    // same length, so the label being typed keeps its cursor.
    void updateRows() {
        const auto buttons = model_.buttons();
        if (buttons.size() != rows_.size()) {
            drawPane();
            return;
        }
        for (size_t i = 0; i < buttons.size(); ++i) {
            const std::string text = Presets::label(buttons[i]);
            // The row being typed into shows what is typed, even where the script fills in a
            // label of its own (an emptied one, on the way to the next keystroke).
            if (typing_ == i) continue;
            if (std::string(rows_[i].label->get_text()) != text) {
                rows_[i].handler.block();
                rows_[i].label->set_text(text);
                rows_[i].handler.unblock();
            }
            rows_[i].detail->set_text(Presets::detail(buttons[i]));
        }
    }

    ToolCatalog& catalog_;
    Presets model_;
    Gtk::ListBox list_;
    Gtk::Box pane_{Gtk::Orientation::VERTICAL, 10};
    std::vector<ToolRow> tools_;
    std::vector<ButtonRow> rows_;
    bool settingSelection_ = false;
    std::optional<size_t> typing_;  // the row whose keystroke is being stored
    std::vector<sigc::connection> watches_;
};

std::unique_ptr<Gtk::Window>& held() {
    static std::unique_ptr<Gtk::Window> w;
    return w;
}

}  // namespace

void show(ToolCatalog& tools) {
    if (!held()) {
        held() = std::make_unique<Gtk::Window>();
        held()->set_title(title);
        held()->set_hide_on_close(true);
        held()->set_child(*Gtk::make_managed<PresetsView>(tools));
    }
    held()->present();
}

Gtk::Window* window() { return held().get(); }

void destroy() { held().reset(); }

}  // namespace tarvish::PresetsWindow
