#pragma once
// The small views the activity panel is built from, in the bar's dark look: the speech-bubble
// row that holds one Claude, helper or process (ActivityBubble, its tail drawn with Cairo), the
// round symbol button for stop, block and "What's this?" (PillIconButton), the capsule text
// button of the What's-this card (SmallButton), and the bars of recent token rates (Sparkline).
// Everything they show comes from their fields. Main thread.
#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The tail of a bubble in a w × h box: a curve that points left with its base on the right edge.
void activityTailPath(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h);

class ActivityBubble : public Gtk::Box {
public:
    static constexpr int tailWidth = 6, tailHeight = 11;
    static constexpr int strongHeight = 42, lightHeight = 34, indent = 14;

    ActivityBubble(const std::string& tint, bool strong);
    void setTint(const std::string& tint);
    const std::string& tint() const { return tint_; }
    // The row inside the bubble.
    Gtk::Box& content() { return row_; }

private:
    class Body : public Gtk::Box {
    public:
        explicit Body(ActivityBubble& owner);
        void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

    private:
        ActivityBubble& owner_;
    };
    double fillOpacity() const { return strong_ ? 0.16 : 0.12; }

    std::string tint_;
    bool strong_;
    Gtk::DrawingArea tail_;
    Body body_{*this};
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
};

class PillIconButton : public Gtk::Button {
public:
    static constexpr int size = 24;
    PillIconButton(const std::string& symbol, const std::string& label, bool danger, std::function<void()> action);
    void set(const std::string& symbol, const std::string& label, bool danger);
    std::function<void()> action;
    const std::string& label() const { return label_; }
    Gtk::Image& image() { return image_; }
    bool danger() const { return danger_; }

protected:
    // The disc is drawn here rather than by the style sheet, so no theme or sheet order hides it.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::string label_;
    bool danger_ = false;
    Gtk::Image image_;
};

class SmallButton : public Gtk::Button {
public:
    enum class Style { quiet, danger };
    SmallButton(const std::string& label, Style style, std::optional<std::string> help, std::function<void()> action);
    std::function<void()> action;

protected:
    // The capsule is drawn here, like PillIconButton's disc.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Style style_;
    Gtk::Label text_;
};

class Sparkline : public Gtk::DrawingArea {
public:
    static constexpr int width = 40, height = 14;
    Sparkline(std::vector<double> values, std::string colour);
    void set(std::vector<double> values, std::string colour);

private:
    std::vector<double> values_;
    std::string colour_;
};

// A symbol that pulses while the flag holds (a CSS animation of its opacity).
void pulse(Gtk::Widget& widget, bool active);

namespace ActivityStyle {
std::string css();
// The panel's style sheet, once per process.
void install();
}  // namespace ActivityStyle

}  // namespace tarvish
