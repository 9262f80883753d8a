#include "activity/views/ActivityPanelView.hpp"

#include <gtkmm/image.h>

#include <set>

#include "activity/ActivityFormat.hpp"
#include "activity/ActivityLook.hpp"
#include "activity/views/ActivityLabels.hpp"
#include "activity/views/ActivityWidgets.hpp"
#include "activity/views/WhyButton.hpp"
#include "kit/Palette.hpp"
#include "kit/views/KitSupport.hpp"

namespace tarvish {

namespace {

using ActivityLabels::Digits;

constexpr int symbolFrame = 16;
constexpr int cardIndent = 20;

Gtk::Image* symbol(const std::string& name, int size, const std::string& colour) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    Kit::setSymbol(*image, name);
    image->set_pixel_size(size);
    image->set_size_request(symbolFrame, -1);
    image->set_valign(Gtk::Align::CENTER);
    ActivityLabels::tint(*image, colour);
    return image;
}

void setSymbol(Gtk::Image& image, const std::string& name, const std::string& colour) {
    Kit::setSymbol(image, name);
    ActivityLabels::tint(image, colour);
}

// Renews keyed rows in a box in the order of the records: rows whose key went away are removed,
// new ones made, every row updated and put in place.
template <typename Row, typename Record, typename Key, typename Make>
void renew(Gtk::Box& box, std::map<std::string, std::unique_ptr<Row>>& rows, const std::vector<Record>& records,
           Key key, Make make, const std::function<void(Row&, const Record&)>& update) {
    std::map<std::string, std::unique_ptr<Row>> next;
    for (const auto& r : records) {
        const std::string k = key(r);
        if (next.count(k)) continue;  // a repeated key keeps its first row
        auto it = rows.find(k);
        if (it != rows.end()) {
            next[k] = std::move(it->second);
            rows.erase(it);
        } else {
            next[k] = make(r);
            box.append(*next[k]);
        }
        update(*next[k], r);
    }
    for (auto& [k, row] : rows) box.remove(*row);
    rows = std::move(next);
    Gtk::Widget* before = nullptr;
    std::set<std::string> placed;
    for (const auto& r : records) {
        const std::string k = key(r);
        if (!placed.insert(k).second) continue;
        if (before)
            box.reorder_child_after(*rows[k], *before);
        else
            box.reorder_child_at_start(*rows[k]);
        before = rows[k].get();
    }
}

using ShownRow = ActivityPanelView::ShownRow;

// The round buttons under the widget that are on the screen and answer a click, in tree order.
void shownButtons(Gtk::Widget& widget, ShownRow& row) {
    if (!widget.get_mapped()) return;
    if (auto* button = dynamic_cast<PillIconButton*>(&widget)) {
        if (button->is_sensitive() && button->get_can_target()) {
            row.buttons.push_back(button);
            row.labels.push_back(button->label());
        }
        return;
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) shownButtons(*child, row);
}

bool beginsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// A helper's or a process's pill: its bubble, and under it the What's-this card while a still
// picture has it open.
class RowPill : public Gtk::Box {
public:
    RowPill(const std::string& tint, const std::string& whyKey, ActivityExplain& explain, bool still)
        : Gtk::Box(Gtk::Orientation::VERTICAL, 6), bubble_(tint, false), why_(whyKey, explain, still, {}) {
        append(bubble_);
        inline_.set_margin_start(cardIndent);
        inline_.set_visible(false);
        append(inline_);
    }

    void showInline() {
        if (card_) inline_.remove(*card_);
        card_.reset();
        if (why_.isInline()) {
            card_ = why_.card();
            inline_.append(*card_);
        }
        inline_.set_visible(static_cast<bool>(card_));
    }

protected:
    std::unique_ptr<WhyCard> card_;  // held by inline_, which lets go of it first
    ActivityBubble bubble_;
    WhyButton why_;
    Gtk::Box inline_;
};

// One helper agent under its Claude.
class HelperPill : public RowPill {
public:
    HelperPill(const ActivityHelper& helper, ActivityExplain& explain, bool still)
        : RowPill(ActivityLook::helperTint(helper), ActivityExplain::helperKey(helper), explain, still),
          icon_(symbol(ActivityLook::helperSymbol(helper), 11, ActivityLook::helperTint(helper))),
          stop_("stop.fill", "Stop this helper", false, {}) {
        auto& row = bubble_.content();
        row.append(*icon_);
        ActivityLabels::oneLine(description_);
        description_.set_xalign(0);
        description_.set_hexpand(true);
        description_.set_valign(Gtk::Align::CENTER);
        row.append(description_);
        // The flexible space is at least 4 wide.
        stopped_.set_margin_start(4);
        stopped_.set_margin_end(6);
        row.append(stopped_);
        rate_.set_margin_start(4);
        rate_.set_valign(Gtk::Align::CENTER);
        row.append(rate_);
        row.append(why_);
        row.append(stop_);
    }

    void update(const ActivityHelper& h, const ActivityClaude& claude, const ActivityActions& actions,
                ActivityExplain& explain) {
        const std::string tint = ActivityLook::helperTint(h);
        bubble_.setTint(tint);
        setSymbol(*icon_, ActivityLook::helperSymbol(h), tint);
        ActivityLabels::set(description_, h.description, 12, 400, h.stopped ? Palette::dim : Palette::text);
        description_.set_tooltip_text(ActivityLook::helperTip(h));
        stopped_.set_visible(h.stopped);
        ActivityLabels::set(stopped_, "stopped", 11, 400, Palette::dim);
        rate_.set_visible(!h.stopped);
        why_.set_visible(!h.stopped);
        stop_.set_visible(!h.stopped);
        ActivityLabels::set(rate_, ActivityLook::helperRate(h), 11, h.looping ? 600 : 400,
                            h.looping ? "#E0A36B" : Palette::dim, Digits::fixed);
        rate_.set_tooltip_text(ActivityLook::helperRateTip(h));
        auto stopHelper = [stop = actions.stopHelper, claude, h] { stop(claude, h); };
        stop_.set("stop.fill", "Stop this helper", h.looping);
        stop_.action = stopHelper;
        why_.setActions([&explain, h, claude] { explain.explain(h, claude); },
                        h.stopped ? std::function<void()>() : stopHelper, {});
        showInline();
    }

    ShownRow shown() {
        ShownRow row{"helper", description_.get_text(), stopped_.get_visible() ? stopped_.get_text() : rate_.get_text(), {}, {}};
        shownButtons(bubble_, row);
        return row;
    }

private:
    Gtk::Image* icon_;
    Gtk::Label description_, stopped_, rate_;
    PillIconButton stop_;
};

// One process a Claude started.
class ProcPill : public RowPill {
public:
    ProcPill(const ActivityProc& proc, ActivityExplain& explain, bool still)
        : RowPill(ActivityColor::of(proc.status), ActivityExplain::procKey(proc), explain, still),
          icon_(symbol(ActivityLook::procSymbol(proc), 11, ActivityColor::of(proc.status))),
          block_(ActivityLook::blockSymbol(proc), ActivityLook::blockLabel(proc), false, {}),
          stop_("stop.fill", "Stop", false, {}) {
        auto& row = bubble_.content();
        row.append(*icon_);
        ActivityLabels::oneLine(short_, true);
        short_.set_xalign(0);
        short_.set_hexpand(true);
        short_.set_valign(Gtk::Align::CENTER);
        row.append(short_);
        detail_.set_margin_start(4);
        detail_.set_valign(Gtk::Align::CENTER);
        detail_.set_single_line_mode(true);
        row.append(detail_);
        row.append(block_);
        row.append(why_);
        row.append(stop_);
    }

    void update(const ActivityProc& p, const ActivityClaude& claude, const ActivityActions& actions,
                ActivityExplain& explain) {
        const std::string tint = ActivityColor::of(p.status);
        const bool stopped = p.status == "stopped";
        bubble_.setTint(tint);
        setSymbol(*icon_, ActivityLook::procSymbol(p), tint);
        ActivityLabels::set(short_, p.shortCommand, 11.5, 400, stopped ? Palette::dim : Palette::text,
                            Digits::proportional, true);
        short_.set_tooltip_text(p.command);
        ActivityLabels::set(detail_, ActivityLook::procDetail(p), 11, 400,
                            ActivityLook::procDetailDim(p) ? std::string(Palette::dim) : tint, Digits::fixed);
        detail_.set_tooltip_text(ActivityLook::procDetailTip(p));
        block_.set(ActivityLook::blockSymbol(p), ActivityLook::blockLabel(p), false);
        block_.action = [block = actions.block, p] { block(p, !p.blocked); };
        stop_.set_visible(ActivityLook::stopOffered(p));
        stop_.set("stop.fill", "Stop", ActivityLook::stopDanger(p));
        auto stop = [stop = actions.stop, p] { stop(p); };
        stop_.action = stop;
        why_.setActions([&explain, p, claude] { explain.explain(p, claude); },
                        stopped ? std::function<void()>() : std::function<void()>(stop),
                        p.blocked ? std::function<void()>() : [block = actions.block, p] { block(p, true); });
        showInline();
    }

    ShownRow shown() {
        ShownRow row{"process", short_.get_text(), detail_.get_text(), {}, {}};
        shownButtons(bubble_, row);
        return row;
    }

private:
    Gtk::Image* icon_;
    Gtk::Label short_, detail_;
    PillIconButton block_;
    PillIconButton stop_;
};

// One Claude: its bubble, then its helpers and processes.
class ClaudeCard : public Gtk::Box {
public:
    ClaudeCard(const ActivityClaude& claude, ActivityExplain& explain, bool still)
        : Gtk::Box(Gtk::Orientation::VERTICAL, 6),
          explain_(explain),
          still_(still),
          bubble_(ActivityLook::claudeTint(claude), true),
          icon_(symbol(ActivityLook::claudeSymbol(claude), 12, ActivityLook::claudeSymbolColour(claude))),
          spark_(claude.spark, ActivityLook::claudeSparkColour(claude)),
          stopAll_("stop.fill", "Stop everything it started", true, {}) {
        auto& row = bubble_.content();
        row.append(*icon_);
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        lines->set_valign(Gtk::Align::CENTER);
        lines->set_hexpand(true);
        ActivityLabels::oneLine(name_);
        ActivityLabels::oneLine(line_);
        name_.set_xalign(0);
        line_.set_xalign(0);
        lines->append(name_);
        lines->append(line_);
        row.append(*lines);
        spark_.set_margin_start(6);
        row.append(spark_);
        figure_.set_valign(Gtk::Align::CENTER);
        row.append(figure_);
        row.append(stopAll_);
        append(bubble_);
        append(helpers_);
        append(procs_);
        helpers_.set_spacing(6);
        procs_.set_spacing(6);
        set_margin_bottom(6);
    }

    void update(const ActivityClaude& c, const ActivityActions& actions) {
        bubble_.setTint(ActivityLook::claudeTint(c));
        setSymbol(*icon_, ActivityLook::claudeSymbol(c), ActivityLook::claudeSymbolColour(c));
        ActivityLabels::set(name_, c.name, 12.5, 600, Palette::white);
        ActivityLabels::set(line_, ActivityLook::claudeLine(c), 11, 400, Palette::dim);
        spark_.set_visible(c.active);
        spark_.set(c.spark, ActivityLook::claudeSparkColour(c));
        if (c.active)
            ActivityLabels::set(figure_, ActivityLook::claudeFigure(c), 11, 500,
                                c.runaway ? std::string("#E0A36B") : std::string(Palette::text), Digits::fixed);
        else
            ActivityLabels::set(figure_, ActivityLook::claudeFigure(c), 11, 400, Palette::dim, Digits::fixed);
        // Without the sparkline the flexible space before the total is still at least 6.
        figure_.set_margin_start(c.active ? 0 : 6);
        figure_.set_tooltip_text(ActivityLook::claudeFigureTip(c));
        stopAll_.set_visible(ActivityLook::offersStopAll(c));
        stopAll_.action = [stopAll = actions.stopAll, c] { stopAll(c); };
        auto& explain = explain_;
        const bool still = still_;
        renew<HelperPill, ActivityHelper>(
            helpers_, helpers, c.helpers, [](const ActivityHelper& h) { return h.id; },
            [&explain, still](const ActivityHelper& h) { return std::make_unique<HelperPill>(h, explain, still); },
            [&](HelperPill& pill, const ActivityHelper& h) { pill.update(h, c, actions, explain); });
        renew<ProcPill, ActivityProc>(
            procs_, procs, c.procs, [](const ActivityProc& p) { return p.key; },
            [&explain, still](const ActivityProc& p) { return std::make_unique<ProcPill>(p, explain, still); },
            [&](ProcPill& pill, const ActivityProc& p) { pill.update(p, c, actions, explain); });
        helpers_.set_visible(!c.helpers.empty());
        procs_.set_visible(!c.procs.empty());
    }

    // The still cards that are open are drawn in place.
    void showInline() {
        for (auto& [k, pill] : helpers) pill->showInline();
        for (auto& [k, pill] : procs) pill->showInline();
    }

    // Its own row, then its helpers' and processes', in the order of the records.
    void shown(const ActivityClaude& c, std::vector<ShownRow>& out) {
        ShownRow row{"claude", name_.get_text(), line_.get_text(), {}, {}};
        shownButtons(bubble_, row);
        out.push_back(std::move(row));
        std::set<std::string> placed;  // a repeated key has its first row only
        for (const auto& h : c.helpers)
            if (auto it = helpers.find(h.id); it != helpers.end() && placed.insert("h" + h.id).second)
                out.push_back(it->second->shown());
        for (const auto& p : c.procs)
            if (auto it = procs.find(p.key); it != procs.end() && placed.insert("p" + p.key).second)
                out.push_back(it->second->shown());
    }

    std::map<std::string, std::unique_ptr<HelperPill>> helpers;
    std::map<std::string, std::unique_ptr<ProcPill>> procs;

private:
    ActivityExplain& explain_;
    bool still_;
    ActivityBubble bubble_;
    Gtk::Image* icon_;
    Gtk::Label name_, line_, figure_;
    Sparkline spark_;
    PillIconButton stopAll_;
    Gtk::Box helpers_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Box procs_{Gtk::Orientation::VERTICAL, 6};
};

ActivityPanelView::ActivityPanelView(const ActivitySnapshot& snapshot, bool showsHeader, bool scrolls,
                                     ActivityActions actions, ActivityExplain& explain)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), still_(!scrolls), actions_(std::move(actions)), explain_(explain) {
    ActivityStyle::install();
    add_css_class("activity-panel");
    if (showsHeader) {
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        header->set_size_request(-1, headerHeight);
        header->set_margin_start(14);
        header->set_margin_end(14);
        auto* title = ActivityLabels::make("Activity", 13, 600, Palette::text);
        title->set_hexpand(true);
        header->append(*title);
        if (actions_.close) {
            close_ = Gtk::make_managed<Gtk::Button>();
            close_->add_css_class("activity-close");
            auto* x = Gtk::make_managed<Gtk::Image>();
            Kit::setSymbol(*x, "xmark");
            close_->set_child(*x);
            close_->set_size_request(24, 24);
            close_->set_valign(Gtk::Align::CENTER);
            close_->set_tooltip_text("Close");
            close_->set_focus_on_click(false);
            close_->set_cursor("pointer");
            close_->signal_clicked().connect([this] {
                if (actions_.close) actions_.close();
            });
            header->append(*close_);
        }
        append(*header);
        auto* divider = Gtk::make_managed<Gtk::Box>();
        divider->add_css_class("activity-divider");
        append(*divider);
    }
    content_.set_margin(12);
    ActivityLabels::set(empty_, emptyText, 12, 400, Palette::dim);
    ActivityLabels::wrap(empty_);
    empty_.set_margin_top(20);
    empty_.set_margin_bottom(20);
    content_.append(empty_);
    content_.append(cards_);
    ActivityLabels::set(foot_, footnote, 10.5, 400, "#5E5E5E");
    foot_.set_xalign(0);
    foot_.set_margin_top(2);
    ActivityLabels::wrap(foot_);
    content_.append(foot_);
    if (scrolls) {
        scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller_.set_child(content_);
        scroller_.set_vexpand(true);
        append(scroller_);
    } else {
        content_.set_vexpand(true);
        append(content_);
    }
    // Opening or closing a card in a still picture redraws it in place.
    if (still_)
        explain_.open.changed().connect(sigc::track_object(
            [this](const auto&) {
                for (auto& [k, card] : shown_) card->showInline();
            },
            *this));
    setSnapshot(snapshot);
}

ActivityPanelView::~ActivityPanelView() = default;

void ActivityPanelView::setSnapshot(const ActivitySnapshot& snapshot) {
    snapshot_ = snapshot;
    empty_.set_visible(snapshot.claudes.empty());
    cards_.set_visible(!snapshot.claudes.empty());
    auto& explain = explain_;
    const bool still = still_;
    renew<ClaudeCard, ActivityClaude>(
        cards_, shown_, snapshot.claudes, [](const ActivityClaude& c) { return c.id; },
        [&explain, still](const ActivityClaude& c) { return std::make_unique<ClaudeCard>(c, explain, still); },
        [this](ClaudeCard& card, const ActivityClaude& c) { card.update(c, actions_); });
}

std::vector<ShownRow> ActivityPanelView::shownRows() {
    std::vector<ShownRow> out;
    std::set<std::string> placed;  // a repeated Claude id has its first card only
    for (const auto& c : snapshot_.claudes)
        if (auto it = shown_.find(c.id); it != shown_.end() && placed.insert(c.id).second) it->second->shown(c, out);
    return out;
}

JSONValue ActivityPanelView::shownJSON() {
    JSONValue::Array rows;
    for (const auto& row : shownRows()) {
        JSONValue::Array buttons(row.labels.begin(), row.labels.end());
        rows.push_back(JSONValue::object({{"kind", row.kind},
                                          {"text", row.text},
                                          {"detail", row.detail},
                                          {"buttons", JSONValue(std::move(buttons))}}));
    }
    return JSONValue::object({{"shown", get_mapped()}, {"rows", JSONValue(std::move(rows))}});
}

bool ActivityPanelView::press(const std::string& row, const std::string& button) {
    for (auto& shown : shownRows()) {
        if (!beginsWith(shown.text, row)) continue;
        for (std::size_t i = 0; i < shown.buttons.size(); ++i)
            if (beginsWith(shown.labels[i], button)) {
                g_signal_emit_by_name(shown.buttons[i]->gobj(), "clicked");
                return true;
            }
        return false;
    }
    return false;
}

}  // namespace tarvish
