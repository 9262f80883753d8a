#pragma once
// A central state for tests that show windows: GTK is up, new tabs get real terminal views, and
// every tab still open is closed after the test, before the state goes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CentralHarness.hpp"
#include "../gui/GuiSupport.hpp"
#include "sessions/Session.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish::test {

class WindowTest : public CentralTest {
protected:
    void SetUp() override {
        ensureGtk();
        CentralTest::SetUp();
        savedTerminal_ = Session::makeTerminal;
        Session::makeTerminal = [] { return std::make_unique<TarvishTerminalView>(); };
    }
    void TearDown() override {
        for (const auto& id : std::vector<std::string>(app->order.get()))
            if (auto s = app->session(id)) app->closeSession(*s);
        Session::makeTerminal = savedTerminal_;
        CentralTest::TearDown();
    }

private:
    std::function<std::unique_ptr<SessionTerminal>()> savedTerminal_;
};

}  // namespace tarvish::test
