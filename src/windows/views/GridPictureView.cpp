/*
 * Paints a PNG of the tab strip over a grid of sample sessions, building both directly instead of
 * going through the main window's root view. The samples go into the session table first, then the
 * tab order and the active session are set, and only after that are the panes built, because each
 * pane reads its bar and its focus from the table. The sample list and the id list run in
 * parallel: a pane finds its sample by the position of its id.
 */
#include "windows/views/GridPictureView.hpp"

#include <gdkmm/display.h>

#include <algorithm>
#include <charconv>

#include "bar/views/BarView.hpp"
#include "core/BarModel.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/GridLayout.hpp"
#include "windows/GridPicture.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/SessionGrid.hpp"
#include "windows/views/StaticTerminal.hpp"
#include "windows/views/TabStrip.hpp"

namespace tarvish::GridPicture {
namespace {

constexpr int defaultPanes = 3;

// Registers the sample sessions in the table without starting anything; returns their ids.
std::vector<std::string> registerSamples(WindowContext& windows, const std::vector<Sample>& shown) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Sample& sample = shown[i];
        // The number is the sample's index, so three samples get idPrefix followed by 0, 1 and 2,
        // and each keeps its own table entry.
        const std::string id = idPrefix + std::to_string(i);
        registerSession(windows, id, sample.folder);
        BarModel bar;
        bar.sessionId = id;
        bar.claudeActive = sample.claude;
        bar.pinned = sample.pinned;
        bar.contextual = sample.contextual;
        bar.takeover = sample.takeover;
        windows.table.bars.setEntry(id, bar);
        ids.push_back(id);
    }
    return ids;
}

// The pane of one sample: its still terminal over its bar, edged when it waits or has focus.
Gtk::Widget* pane(WindowContext& windows, const std::vector<std::string>& ids, const std::vector<Sample>& shown,
                  const std::string& id, double width) {
    auto at = std::find(ids.begin(), ids.end(), id);
    // An id that is not in the list falls back to the first sample, so shown must not be empty.
    const Sample& sample = shown[at == ids.end() ? 0 : static_cast<std::size_t>(at - ids.begin())];
    const auto& bars = windows.table.bars.get();
    const BarModel& bar = bars.count(id) ? bars.at(id) : BarModel::empty();
    // A bar without a takeover never counts as waiting; testing it first also guards the read of
    // its kind.
    const bool waiting = bar.takeover && GridLayout::isWaiting(bar.takeover->kind, false);
    const bool focused = windows.table.activeId.get() == id;
    auto* terminal = Gtk::make_managed<StaticTerminal>(sample.lines, sample.dialog, sample.claude, focused);
    // Stays null when the table has no SessionUI for this id, and the pane is then built without a
    // bar.
    Gtk::Widget* barView = nullptr;
    if (auto ui = windows.table.ui(id))
        barView = Gtk::make_managed<BarView>(windows.host.barFeed(ui, width < SessionGrid::stackedBelow, true));
    auto* gridPane = Gtk::make_managed<GridPane>(*terminal, barView);
    gridPane->setState(waiting, focused);
    return gridPane;
}

}  // namespace

std::shared_ptr<Session> registerSession(WindowContext& windows, const std::string& id, const std::string& folderName) {
    // Nothing is put between the two parts, so sampleRoot has to bring its own separator.
    const std::string folder = sampleRoot + folderName;
    auto session = windows.host.makeSession(id, folder);
    session->cwd.set(folder);
    session->title.set(folderName);
    session->configureTerminal();
    windows.host.adoptWithBar(session);
    return session;
}

bool render(WindowContext& windows, int count, const std::string& path) {
    if (!Gdk::Display::get_default()) return false;
    MainStyle::install();
    ProcessMode::setPicturesOnly(true);
    const int n = panes(count);
    std::vector<Sample> shown = samples();
    // Cuts the list to n; were n larger than the list, default-built samples would fill it up.
    shown.resize(static_cast<std::size_t>(n));
    const std::vector<std::string> ids = registerSamples(windows, shown);
    windows.table.order.set(ids);
    // The first sample has the focus, which needs n to be at least 1. This must come before
    // buildFor, where pane() compares each id with it.
    windows.table.activeId.set(ids.front());
    windows.view.setShowAll(true);

    const Size frame = size(n);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->add_css_class("charcoal");
    column->append(*Gtk::make_managed<TabStrip>(windows, true));
    auto* divider = Gtk::make_managed<Gtk::Box>();
    divider->add_css_class("divider");
    column->append(*divider);
    // The builder holds its own copies of ids and shown but only a reference to windows, which
    // must outlive the grid.
    auto* grid = Gtk::make_managed<GridRows>(
        ids, [&windows, ids, shown](const std::string& id, double width) { return pane(windows, ids, shown, id, width); });
    grid->add_css_class("grid-background");
    grid->buildFor(frame.width);  // the panes are there for the first frame
    column->append(*grid);
    return PictureRenderer::render(column, frame.width, frame.height, path);
}

ModeResult renderMode(WindowContext& windows, const ModeCall& call) {
    int count = defaultPanes;
    if (auto given = call.after(2)) {
        int parsed = 0;
        auto [end, error] = std::from_chars(given->data(), given->data() + given->size(), parsed);
        // The whole argument must be a number: "5" gives 5, while "5x", an empty text or a value
        // too large for an int keep the default of 3. "-2" does parse and is left to panes() to
        // settle.
        if (error == std::errc() && end == given->data() + given->size()) count = parsed;
    }
    return render(windows, count, *call.after());
}

}  // namespace tarvish::GridPicture
