#include "hover/views/HoverLayer.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/native.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "core/AppEngine.hpp"
#include "hover/Grab.hpp"
#include "hover/HoverScript.hpp"
#include "hover/views/AskFlowView.hpp"
#include "hover/views/AskedAnswerView.hpp"
#include "hover/views/HoverButtons.hpp"
#include "hover/views/HoverShapes.hpp"
#include "hover/views/HoverStyle.hpp"
#include "platform/Guarded.hpp"
#include "platform/KeyMonitor.hpp"
#include "platform/views/Pointer.hpp"
#include "platform/views/PressShown.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

namespace {

HoverSize measured(Gtk::Widget& w) {
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    w.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    w.measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
    return {static_cast<double>(natW), static_cast<double>(natH)};
}

const char* styleName(HoverButtonStyle s) {
    switch (s) {
        case HoverButtonStyle::column: return "column";
        case HoverButtonStyle::grid: return "grid";
        case HoverButtonStyle::row: return "row";
        case HoverButtonStyle::below: return "below";
    }
    return "below";
}

JSONValue selJSON(const std::optional<HoverSel>& s) {
    if (!s) return JSONValue();
    return JSONValue::object({{"sr", s->sr}, {"sc", s->sc}, {"er", s->er}, {"ec", s->ec}, {"kind", s->kind},
                              {"label", s->label}, {"text", s->text}});
}

JSONValue rectJSON(const Gtk::Widget* w, const std::map<Gtk::Widget*, Gdk::Rectangle>& frames) {
    if (!w || !w->get_visible()) return JSONValue();
    auto it = frames.find(const_cast<Gtk::Widget*>(w));
    if (it == frames.end()) return JSONValue();
    const auto& r = it->second;
    return JSONValue::object({{"x", r.get_x()}, {"y", r.get_y()}, {"width", r.get_width()}, {"height", r.get_height()}});
}

}  // namespace

HoverLayer::HoverLayer(TarvishTerminalView& terminal, Host host) : term_(terminal), host_(std::move(host)) {
    HoverStyle::install();
    add_css_class("hover-layer");
    set_hexpand(true);
    set_vexpand(true);
    shapes_.set_can_target(false);
    shapes_.set_draw_func(sigc::mem_fun(*this, &HoverLayer::draw));
    shapes_.blank = [this] { return !drawn_.ghost && !drawn_.locked; };
    set_child(shapes_);

    HoverState::Env env;
    env.rows = [this] { return term_.terminal()->model().visibleRows(term_.scrolledBack()); };
    env.top = [this] { return top(); };
    env.columns = [this] { return term_.terminal()->model().cols(); };
    env.cell = [this] { return HoverCell{static_cast<double>(term_.cellWidth()), static_cast<double>(term_.cellHeight())}; };
    env.bounds = [this] {
        auto [ox, oy] = origin();
        return HoverSize{get_width() - ox, get_height() - oy};
    };
    env.keyWindow = [this] {
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        return window && window->is_active();
    };
    env.buttonHeld = [this] { return Pointer::buttonHeld(*this); };
    env.terminalSelection = [this] { return term_.hasSelection(); };
    env.blocked = [this](double, double y) { return term_.hoverBlocked && term_.hoverBlocked(y + origin().second); };
    env.findBlock = [](const std::vector<std::string>& rows, int row, int col) {
        return HoverScript::block(appEngine(), rows, row, col);
    };
    env.rangeText = [](const std::vector<std::string>& rows, int f, int sc, int l, int ec) {
        return HoverScript::rangeText(appEngine(), rows, f, sc, l, ec);
    };
    env.openable = [this](const HoverSel& s) { return openable(s); };
    env.sizes = [](bool open) { return HoverButtons::sizes(open); };
    env.bubbles = [this] {
        auto s = session();
        return s && host_.bubbles && host_.bubbles(*s);
    };
    env.chatShown = [this] {
        auto s = session();
        return s && host_.chatShown && host_.chatShown(*s);
    };
    state_ = std::make_unique<HoverState>(std::move(env));
    state_->changed = [this] { relayout(); };
    {
        std::weak_ptr<bool> alive = alive_;
        answersWatch_ = AskedStore::shared().bySession.subscribe([this, alive](const auto&) {
            if (auto a = alive.lock(); a && *a) guestAnswersChanged();
        });
    }

    // The pointer, as the terminal view (an ancestor of VTE and of this layer) sees it.
    auto motion = Gtk::EventControllerMotion::create();
    std::weak_ptr<bool> alive = alive_;
    motion->signal_motion().connect([this, alive](double x, double y) {
        if (!alive.lock()) return;
        guarded("hover pointer", [&] {
            auto [ox, oy] = origin();
            state_->moved(x - ox, y - oy);
        });
    });
    motion->signal_leave().connect([this, alive] {
        if (alive.lock()) state_->left();
    });
    term_.add_controller(motion);

    signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& frame) {
            auto it = frames_.find(child);
            if (it == frames_.end()) return false;
            frame = it->second;
            return true;
        },
        false);

    for (bool start : {true, false}) {
        auto* area = Gtk::make_managed<Gtk::Box>();
        area->add_css_class("hover-handle");
        area->set_size_request(44, 44);
        area->set_cursor(Gdk::Cursor::create("ew-resize"));
        auto drag = Gtk::GestureDrag::create();
        drag->signal_drag_update().connect([this, area, start, d = drag.get()](double, double) {
            double x = 0, y = 0;
            if (!d->get_point(d->get_current_sequence(), x, y)) return;
            double lx = 0, ly = 0;
            if (!area->translate_coordinates(*this, x, y, lx, ly)) return;
            auto [ox, oy] = origin();
            state_->dragHandle(start, lx - ox, ly - oy);
        });
        area->add_controller(drag);
        area->set_visible(false);
        add_overlay(*area);
        (start ? startArea_ : endArea_) = area;
    }
}

HoverLayer::~HoverLayer() {
    *alive_ = false;
    answersWatch_.disconnect();
    if (fadeTick_) remove_tick_callback(fadeTick_);
}

namespace {

// Every window of the application notes its key presses, so that typing anywhere drops the
// ghosts (the main window also offers them to the key monitors).
void noteKeysOfEveryWindow() {
    static const char* mark = "tarvish-notes-keys";
    auto attach = [](GtkWindow* window) {
        if (!window || g_object_get_data(G_OBJECT(window), mark)) return;
        g_object_set_data(G_OBJECT(window), mark, GINT_TO_POINTER(1));
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect(keys, "key-pressed",
                         G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer) -> gboolean {
                             KeyMonitor::note();
                             return FALSE;
                         }),
                         nullptr);
        gtk_widget_add_controller(GTK_WIDGET(window), keys);
    };
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        attach(w);
        g_object_unref(w);
    }
    static void (*attachOne)(GtkWindow*) = +attach;
    g_signal_connect(windows, "items-changed", G_CALLBACK(+[](GListModel* list, guint at, guint, guint added, gpointer) {
                         for (guint i = at; i < at + added; ++i) {
                             auto* w = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
                             attachOne(w);
                             g_object_unref(w);
                         }
                     }),
                     nullptr);
}

}  // namespace

HoverLayer* HoverLayer::install(TarvishTerminalView& terminal, Host host) {
    static const bool shared = (installPointerShare(), noteKeysOfEveryWindow(), true);
    (void)shared;
    auto* layer = Gtk::make_managed<HoverLayer>(terminal, std::move(host));
    terminal.setHoverLayer({layer, [layer](double x, double y, int clicks) { return layer->takeClick(x, y, clicks); },
                            [layer] { layer->relayout(); }, [layer] { layer->clear(); },
                            [layer]() -> std::optional<SessionTerminal::LockedSelection> {
                                const auto& sel = layer->state().locked();
                                if (!sel) return std::nullopt;
                                return SessionTerminal::LockedSelection{HoverScript::clean(appEngine(), *sel), sel->label};
                            }});
    return layer;
}

bool HoverLayer::contains_vfunc(double, double) const {
    // Only the hosted children take the pointer; everything else falls through to the terminal.
    return false;
}

std::shared_ptr<Session> HoverLayer::session() const { return term_.hoverSession ? term_.hoverSession() : nullptr; }

std::shared_ptr<SessionUI> HoverLayer::uiOf(const Session* session) const {
    return session && host_.ui ? host_.ui(*session) : nullptr;
}

std::optional<Grab::Target> HoverLayer::openTarget(const HoverSel& sel, const std::shared_ptr<Session>& session) const {
    auto mayLook = [this, session](const std::string& path) {
        return session && host_.mayLook && host_.mayLook(*session, path);
    };
    return Grab::openTarget(sel.kind, sel.text, session.get(), mayLook);
}

// A guest's answer in this tab's chat that the chat cannot show now, as Claude waits idle and
// the chat is not drawn: a guest's welcome after Add to chat and the like go on the card from
// the moment they are asked. Room turns that only pass or leave are not answers to show.
void HoverLayer::guestAnswersChanged() {
    auto s = session();
    if (!s || !host_.bubbles || !host_.bubbles(*s) || !uiOf(s.get())) return;
    for (const auto& a : AskedStore::shared().items(Asker::storeKey(*s))) {
        if (a.at < since_ || a.say) continue;
        // Each state of an answer once: a card the user closed does not come back with the
        // next change of the chat's answers.
        auto passed = answersPassed_.find(a.id);
        if (passed != answersPassed_.end() && passed->second == a) continue;
        answersPassed_[a.id] = a;
        state_->show(a);
    }
}

std::pair<double, double> HoverLayer::origin() const { return term_.gridOrigin(); }

int HoverLayer::top() const {
    const auto pushed = static_cast<long long>(term_.terminal()->model().linesPushed());
    return static_cast<int>(pushed - term_.scrolledBack());
}

bool HoverLayer::takeClick(double x, double y, int clicks) {
    // Presses on the bar, the panel, the card and the handles are theirs.
    if (Gtk::Widget* hit = term_.pick(x, y, Gtk::PickFlags::DEFAULT))
        if (hit == this || hit->is_ancestor(*this)) return false;
    auto [ox, oy] = origin();
    return state_->takeClick(x - ox, y - oy, clicks);
}

void HoverLayer::clear() { state_->clear(); }

bool HoverLayer::openable(const HoverSel& sel) {
    // The file system is looked at once per selection, not at every relayout.
    if (openableCache_ && openableCache_->first == sel) return openableCache_->second;
    auto s = session();
    const bool open = openTarget(sel, s).has_value();
    openableCache_ = std::make_pair(sel, open);
    return open;
}

void HoverLayer::place(Gtk::Widget* child, std::optional<HoverRect> frame) {
    if (!child) return;
    if (!frame) {
        child->set_visible(false);
        return;
    }
    auto [ox, oy] = origin();
    frames_[child] = Gdk::Rectangle(static_cast<int>(std::lround(frame->x + ox)), static_cast<int>(std::lround(frame->y + oy)),
                                    static_cast<int>(std::lround(frame->width)), static_cast<int>(std::lround(frame->height)));
    child->set_visible(true);
}

void HoverLayer::startFade() {
    if (fadeTick_) return;
    fadeStart_ = 0;
    std::weak_ptr<bool> alive = alive_;
    fadeTick_ = add_tick_callback([this, alive](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        if (!alive.lock()) return false;
        const gint64 now = clock->get_frame_time();
        if (!fadeStart_) fadeStart_ = now;
        const double t = (now - fadeStart_) / 1e6 / HoverState::fadeTime;
        ghostAlpha_ = std::max(0.0, 1 - t);
        drawn_.alpha = ghostAlpha_;
        shapes_.queue_draw();
        if (ghostAlpha_ > 0 && state_->ghost() && state_->ghostOpacity() == 0) return true;
        fadeTick_ = 0;
        return false;
    });
}

void HoverLayer::relayout() {
    const auto framesBefore = frames_;
    std::map<Gtk::Widget*, bool> shownBefore;
    for (auto* w : {bar_, flowHost_, answerHost_, startArea_, endArea_})
        if (w) shownBefore[w] = w->get_visible();
    if (state_->ghost() && state_->ghostOpacity() == 0) {
        startFade();
    } else {
        ghostAlpha_ = 1;
    }
    auto [ox, oy] = origin();
    const HoverSize bounds{get_width() - ox, get_height() - oy};
    const auto& locked = state_->locked();
    std::optional<HoverPlace::Layout> layout;
    if (locked) layout = state_->layout(*locked);
    if (layout && !(layout->card.maxY() > 0 && layout->card.minY() < bounds.height)) layout.reset();

    if (layout) {
        const auto h = HoverGeo::handles(*locked, top(), state_->rectOf(*locked) ? HoverCell{double(term_.cellWidth()), double(term_.cellHeight())} : HoverCell{});
        place(startArea_, HoverRect{h.start.midX() - 22, h.start.minY() - 20, 44, 44});
        place(endArea_, HoverRect{h.end.midX() - 22, h.end.maxY() - 24, 44, 44});
        auto s = session();
        const bool open = openable(*locked);
        const auto targets = Grab::shareTargets(s.get());
        std::string key = std::string(styleName(layout->style)) + (open ? "+open" : "");
        for (const auto& t : targets) key += "|" + t;
        if (key != barKey_ || !bar_) {
            if (bar_) {
                frames_.erase(bar_);
                remove_overlay(*bar_);
            }
            std::weak_ptr<bool> alive = alive_;
            bar_ = Gtk::make_managed<HoverButtons>(layout->style, open, targets, [this, alive](const HoverAction& a) {
                if (!alive.lock()) return;
                // The bar may be rebuilt by the action: it runs once the press is over.
                Glib::signal_idle().connect_once([this, alive, a] {
                    if (alive.lock()) guarded("hover action", [&] { perform(a); });
                });
            });
            add_overlay(*bar_);
            barKey_ = key;
        }
        place(bar_, layout->panel);
        if (AskFlow* flow = state_->flow()) {
            if (flow != shownFlow_ || !flowHost_) {
                if (flowHost_) {
                    frames_.erase(flowHost_);
                    remove_overlay(*flowHost_);
                }
                flowHost_ = Gtk::make_managed<AskFlowView>(*flow);
                add_overlay(*flowHost_);
                shownFlow_ = flow;
                // The panel is rebuilt after each change of its flow (on idle); it is placed
                // again at its new size after that.
                std::weak_ptr<bool> alive = alive_;
                flowChanged_.disconnect();
                flowChanged_ = flow->changed.connect([this, alive] {
                    Glib::signal_idle().connect_once([this, alive] {
                        if (alive.lock()) relayout();
                    });
                });
            }
            place(flowHost_, HoverPlace::askPanel(measured(*flowHost_), *layout, bounds));
        } else if (flowHost_) {
            frames_.erase(flowHost_);
            remove_overlay(*flowHost_);
            flowHost_ = nullptr;
            shownFlow_ = nullptr;
        }
    } else {
        place(startArea_, std::nullopt);
        place(endArea_, std::nullopt);
        place(bar_, std::nullopt);
        if (flowHost_) {
            frames_.erase(flowHost_);
            remove_overlay(*flowHost_);
            flowHost_ = nullptr;
        }
        shownFlow_ = nullptr;
    }

    if (const auto& answer = state_->answer()) {
        if (!answerHost_ || shownAnswer_ != *answer) {
            if (answerHost_) {
                frames_.erase(answerHost_);
                remove_overlay(*answerHost_);
            }
            std::weak_ptr<bool> alive = alive_;
            answerHost_ = Gtk::make_managed<AskedAnswerView>(*answer, true, session() != nullptr, nullptr,
                                                             [this, alive](AnswerAction a) {
                                                                 if (!alive.lock()) return;
                                                                 Glib::signal_idle().connect_once([this, alive, a] {
                                                                     if (alive.lock()) guarded("hover answer", [&] { answerAction(a); });
                                                                 });
                                                             });
            add_overlay(*answerHost_);
            shownAnswer_ = *answer;
        }
        const HoverSize size = measured(*answerHost_);
        std::optional<HoverRect> around;
        if (state_->anchor()) around = state_->rectOf(*state_->anchor());
        if (!around) around = HoverRect{bounds.width - size.width - 12, 12, 0, 0};
        place(answerHost_, HoverPlace::answer(size, *around, bounds));
    } else if (answerHost_) {
        frames_.erase(answerHost_);
        remove_overlay(*answerHost_);
        answerHost_ = nullptr;
        shownAnswer_.reset();
    }

    // What the drawing area draws; redrawn only when it changed (output that moves nothing,
    // such as lines arriving while the user looks further up, costs no frame of its own).
    Drawn drawn;
    if (const auto& ghost = state_->ghost()) drawn.ghost = state_->rectOf(*ghost);
    drawn.alpha = ghostAlpha_;
    if (layout) {
        const HoverCell cell{static_cast<double>(term_.cellWidth()), static_cast<double>(term_.cellHeight())};
        const auto h = HoverGeo::handles(*locked, top(), cell);
        std::optional<HoverRect> panel;
        if (layout->style != HoverButtonStyle::below) panel = layout->panel;
        drawn.locked = HoverShapes::Locked{layout->card, layout->tab, panel, h.start, h.end};
    }
    if (!(drawn == drawn_)) {
        drawn_ = drawn;
        shapes_.queue_draw();
    }

    // Back to front: outlines, bar, answer card, handle areas, ask panel.
    bool moved = frames_ != framesBefore;
    for (Gtk::Widget* w : {bar_, answerHost_, startArea_, endArea_, flowHost_}) {
        if (!w) continue;
        auto before = shownBefore.find(w);
        if (before == shownBefore.end() || before->second != w->get_visible()) moved = true;
        if (gtk_widget_get_next_sibling(w->gobj())) {
            gtk_widget_insert_before(w->gobj(), GTK_WIDGET(gobj()), nullptr);
            moved = true;
        }
    }
    if (moved) queue_allocate();
}

void HoverLayer::draw(const Cairo::RefPtr<Cairo::Context>& context, int, int) {
    cairo_t* cr = context->cobj();
    auto [ox, oy] = origin();
    cairo_translate(cr, ox, oy);
    if (drawn_.ghost) {
        cairo_push_group(cr);
        HoverShapes::ghost(cr, *drawn_.ghost);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, ghostAlpha_);
    }
    if (drawn_.locked) HoverShapes::locked(cr, *drawn_.locked);
}

namespace {

// Chooses the item with this label in a menu button's menu under `root` (the bar's Copy menu:
// "Copy as is"), as a click on the item would: its action runs on the menu button.
bool chooseMenuItem(Gtk::Widget& root, const std::string& label) {
    if (auto* button = dynamic_cast<Gtk::MenuButton*>(&root))
        if (GMenuModel* menu = gtk_menu_button_get_menu_model(button->gobj()))
            for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
                char* text = nullptr;
                char* action = nullptr;
                const bool named = g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &text) &&
                                   g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_ACTION, "s", &action) &&
                                   label == text;
                GVariant* target = named ? g_menu_model_get_item_attribute_value(menu, i, G_MENU_ATTRIBUTE_TARGET, nullptr) : nullptr;
                const bool chosen = named && gtk_widget_activate_action_variant(GTK_WIDGET(button->gobj()), action, target);
                if (target) g_variant_unref(target);
                g_free(text);
                g_free(action);
                if (named) return chosen;
            }
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (chooseMenuItem(*child, label)) return true;
    return false;
}

// The sharing popover shown over the layer (Copy, Save as file…, Email…), if one is open.
Gtk::Popover* shownPopover(Gtk::Widget& layer) {
    for (auto* child = layer.get_first_child(); child; child = child->get_next_sibling())
        if (auto* popover = dynamic_cast<Gtk::Popover*>(child); popover && popover->get_visible()) return popover;
    return nullptr;
}

}  // namespace

bool HoverLayer::debugPress(const std::string& label) {
    // An open popover lies over everything else; its "Copy" is not the bar's.
    if (auto* popover = shownPopover(*this)) return pressShown(*popover, label);
    for (Gtk::Widget* host : {flowHost_, answerHost_, bar_})
        if (host && host->get_visible() && (pressShown(*host, label) || chooseMenuItem(*host, label))) return true;
    return false;
}

bool HoverLayer::debugFill(const std::string& text, bool key) {
    auto* panel = dynamic_cast<AskFlowView*>(flowHost_);
    if (!panel) return false;
    if (!key) {
        if (!panel->questionField()) return false;
        panel->questionField()->set_text(text);
        return true;
    }
    // The key field of a provider without a key.
    std::function<Gtk::PasswordEntry*(Gtk::Widget&)> find = [&](Gtk::Widget& w) -> Gtk::PasswordEntry* {
        if (auto* e = dynamic_cast<Gtk::PasswordEntry*>(&w)) return e;
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            if (auto* e = find(*c)) return e;
        return nullptr;
    };
    auto* entry = find(*panel);
    if (!entry) return false;
    entry->set_text(text);
    return true;
}

JSONValue HoverLayer::debug() const {
    auto [ox, oy] = origin();
    const auto& s = *state_;
    // Where the terminal view starts in its window's surface (what the X pointer moves over).
    double vx = 0, vy = 0;
    if (auto* native = const_cast<HoverLayer*>(this)->get_native()) {
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(native->gobj(), &sx, &sy);
        double wx = 0, wy = 0;
        if (term_.translate_coordinates(*dynamic_cast<Gtk::Widget*>(native), 0, 0, wx, wy)) {
            vx = wx + sx;
            vy = wy + sy;
        }
    }
    JSONValue::Object o{{"viewX", vx},
                        {"viewY", vy},
                        {"originX", ox},
                        {"originY", oy},
                        {"cellWidth", term_.cellWidth()},
                        {"cellHeight", term_.cellHeight()},
                        {"top", top()},
                        {"ghost", selJSON(s.ghost())},
                        {"locked", selJSON(s.locked())},
                        {"askOpen", s.flow() != nullptr},
                        {"answer", s.answer() ? JSONValue(s.answer()->answer) : JSONValue()},
                        {"answerPending", s.answer() && s.answer()->pending},
                        {"bar", rectJSON(bar_, frames_)},
                        {"askPanel", rectJSON(flowHost_, frames_)},
                        {"card", rectJSON(answerHost_, frames_)}};
    // The sharing popover's choices while it is open.
    JSONValue::Array choices;
    auto* popover = shownPopover(*const_cast<HoverLayer*>(this));
    if (popover) collectTexts(*popover, choices);
    o["popover"] = popover ? JSONValue(std::move(choices)) : JSONValue();
    return JSONValue(std::move(o));
}

}  // namespace tarvish
