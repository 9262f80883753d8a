// The terminal view on a real display: what VTE draws and what the model reads stay the same
// through a real shell session and through resizes, and the grid reaches the child.
#include "sessions/views/TarvishTerminalView.hpp"

#include <gtest/gtest.h>
#include <vte/vte.h>

#include <sstream>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "platform/Paths.hpp"
#include "sessions/SessionEnvironment.hpp"

using namespace tarvish;

namespace {

std::vector<std::string> vteRows(VteTerminal* vte) {
    char* text = vte_terminal_get_text(vte, nullptr, nullptr, nullptr);
    std::vector<std::string> rows;
    std::istringstream in(text ? text : "");
    g_free(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const auto& r : rows) all += r + "\n";
    return all;
}

struct ViewInWindow {
    ViewInWindow(int width, int height) {
        test::ensureGtk();
        window = new Gtk::Window();
        window->set_default_size(width, height);
        view = std::make_unique<TarvishTerminalView>();
        window->set_child(*view);
        window->present();
    }
    ~ViewInWindow() {
        view.reset();
        window->destroy();
        delete window;
    }
    void start(const test::TempDir& home) {
        SessionEnvironment::Inputs in;
        for (auto& e : SessionEnvironment::processEnvironment())
            if (e.rfind("HOME=", 0) != 0) in.inherited.push_back(e);
        in.inherited.push_back("HOME=" + home.path());
        in.shell = "/bin/bash";
        in.integrationDir = Paths::resources() + "/integration";
        in.socketPath = home / "sock";
        in.sessionId = "view-test";
        view->onFolder = [this](const std::optional<std::string>&) { ++prompts; };
        ASSERT_TRUE(view->spawn(SessionEnvironment::build(in), home.path()));
    }
    bool showsBoth(const std::string& text) {
        return test::runUntil([&] {
            return joined(view->visibleRows()).find(text) != std::string::npos &&
                   joined(vteRows(view->vte())).find(text) != std::string::npos;
        });
    }
    Gtk::Window* window;
    std::unique_ptr<TarvishTerminalView> view;
    int prompts = 0;
};

}  // namespace

TEST(TarvishTerminalView, DrawsWhatTheModelReadsThroughResizes) {
    test::TempDir home;
    ViewInWindow w(800, 500);
    w.start(home);
    ASSERT_TRUE(test::runUntil([&] { return w.prompts > 0 && w.view->get_width() > 0; }));
    test::settle();
    int cols = static_cast<int>(vte_terminal_get_column_count(w.view->vte()));
    int rows = static_cast<int>(vte_terminal_get_row_count(w.view->vte()));
    EXPECT_EQ(w.view->terminal()->model().cols(), cols);
    EXPECT_EQ(w.view->terminal()->model().rows(), rows);

    w.view->send("stty size\r");
    ASSERT_TRUE(w.showsBoth(std::to_string(rows) + " " + std::to_string(cols))) << joined(w.view->visibleRows());
    w.view->send("seq 1 60; printf 'wide \\xe4\\xb8\\xad\\xf0\\x9f\\xa4\\x96 \\033[2mfaint\\033[0m\\n'\r");
    ASSERT_TRUE(w.showsBoth("wide 中🤖 faint"));
    EXPECT_EQ(vteRows(w.view->vte()), w.view->visibleRows());

    // Narrower and shorter, then wider and taller: the child hears of each new grid.
    for (auto [width, height] : {std::pair{500, 300}, std::pair{900, 600}}) {
        SCOPED_TRACE(width);
        w.window->set_default_size(width, height);
        ASSERT_TRUE(test::runUntil([&] {
            return vte_terminal_get_column_count(w.view->vte()) != cols;
        }));
        cols = static_cast<int>(vte_terminal_get_column_count(w.view->vte()));
        rows = static_cast<int>(vte_terminal_get_row_count(w.view->vte()));
        w.view->send("clear; stty size\r");
        ASSERT_TRUE(w.showsBoth(std::to_string(rows) + " " + std::to_string(cols)))
            << joined(w.view->visibleRows());
        EXPECT_EQ(vteRows(w.view->vte()), w.view->visibleRows());
    }
}

TEST(TarvishTerminalView, KeysTypedIntoVteReachTheShell) {
    test::TempDir home;
    ViewInWindow w(700, 400);
    w.start(home);
    ASSERT_TRUE(test::runUntil([&] { return w.prompts > 0; }));
    // VTE's own input path (what a key press becomes): commit → the pty.
    vte_terminal_feed_child(w.view->vte(), "echo typed-$((6*7))\r", -1);
    EXPECT_TRUE(w.showsBoth("typed-42"));
    // Backspace is DEL, which the pty's line editor erases with.
    vte_terminal_feed_child(w.view->vte(), "echo abX\x7f" "c\r", -1);
    EXPECT_TRUE(w.showsBoth("\nabc\n")) << joined(w.view->visibleRows());
}

// The attach button's chooser: the desktop's file chooser (here GTK's own, as no portal runs)
// on the view's window, with the title, button, start folder and multiple selection asked for;
// a confirmed choice hands its paths over, a cancelled one nothing.
TEST(TarvishTerminalView, ChooseFilesOpensTheDesktopChooser) {
    test::TempDir folder;
    test::writeFile(folder / "shot.png", "png");
    ViewInWindow shown(400, 200);
    FileChoice choice{"Add", "Choose photos or files for Claude", folder.path(), true, true};
    auto findChooser = [&]() -> GtkWidget* {
        for (auto* w : Gtk::Window::list_toplevels())
            if (w->get_title().raw() == choice.message && GTK_IS_FILE_CHOOSER(w->gobj())) return GTK_WIDGET(w->gobj());
        return nullptr;
    };
    std::vector<std::vector<std::string>> answers;
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
        SCOPED_TRACE(response);
        shown.view->chooseFiles(choice, [&](std::vector<std::string> paths) { answers.push_back(std::move(paths)); });
        GtkWidget* chooser = nullptr;
        ASSERT_TRUE(test::runUntil([&] { return (chooser = findChooser()) != nullptr; }));
        auto* fc = GTK_FILE_CHOOSER(chooser);
        EXPECT_EQ(gtk_file_chooser_get_action(fc), GTK_FILE_CHOOSER_ACTION_OPEN) << "files only";
        EXPECT_TRUE(gtk_file_chooser_get_select_multiple(fc));
        GFile* current = nullptr;
        ASSERT_TRUE(test::runUntil([&] { return (current = gtk_file_chooser_get_current_folder(fc)) != nullptr; }, 30));
        char* currentPath = g_file_get_path(current);
        EXPECT_EQ(std::string(currentPath ? currentPath : ""), folder.path());
        g_free(currentPath);
        g_object_unref(current);
        GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(accept && GTK_IS_BUTTON(accept));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "Add");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), shown.window->gobj());
        GFile* file = g_file_new_for_path((folder / "shot.png").c_str());
        gtk_file_chooser_set_file(fc, file, nullptr);
        g_object_unref(file);
        // The chooser selects the file once it has read its folder (in the background); confirmed
        // before then, it has nothing selected and stays open.
        auto selected = [&] {
            GListModel* files = gtk_file_chooser_get_files(fc);
            std::vector<std::string> paths;
            for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
                auto* item = static_cast<GFile*>(g_list_model_get_item(files, i));
                if (char* path = g_file_get_path(item)) {
                    paths.emplace_back(path);
                    g_free(path);
                }
                g_object_unref(item);
            }
            if (files) g_object_unref(files);
            return paths;
        };
        ASSERT_TRUE(test::runUntil([&] { return selected() == std::vector<std::string>{folder / "shot.png"}; }, 30))
            << "the chooser selects the file";
        gtk_dialog_response(GTK_DIALOG(chooser), response);
        test::settle();
        EXPECT_TRUE(test::runUntil([&] { return findChooser() == nullptr; }, 30)) << "the chooser closes";
    }
    ASSERT_EQ(answers.size(), 1u) << "only the confirmed choice answers";
    EXPECT_EQ(answers[0], std::vector<std::string>{folder / "shot.png"});
}
