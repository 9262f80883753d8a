#pragma once
// BarOp is what one click of the bar does, as data: the view model attaches one to every
// control, the bar view hands it back on a click, and BarSource::perform carries it to the bar
// controller (SessionUI) or the service it names. Being data, the view model's choices are
// compared in tests and the views update a control in place when only its click changed.
//
// To add a click: a Kind, the fields it uses (below), and its case in BarSource::perform.
#include <optional>
#include <string>

#include "core/BarItem.hpp"
#include "core/Takeover.hpp"

namespace tarvish {

struct BarOp {
    enum class Kind {
        none,
        activate,            // item, toolId, takeover (counted false)
        runNow,              // item, takeover
        openTool,            // toolId: the tool's menu
        backToIdle,          // the tool row's way out: idle, keyboard back to the terminal
        openBrands,          // the tool dots open into one pill per tool
        closeBrands,
        newButton,           // "New Button": describe a button for Claude to build
        newToolButton,       // toolId: the new-button form for that tool
        attachFiles,
        dismissItem,         // text: the contextual item's id
        cancelAction,
        confirm,
        saveEnv,             // item, takeover
        dismissTakeover,     // takeover
        ignoreTakeover,      // takeover (the offer's countdown ran out)
        sayItOutLoud,        // takeover; text: what the wait is about, if said
        rejectProposal,
        saveProposal,
        cancelBatch,
        saveBatch,
        answer,              // text: the chosen option; none closes the question unanswered
        setupInNewTerminal,  // text: the command to run in a new tab of the project
        speak,
        openInApp,
        update,              // flag: the pill was forced (this build is too old)
        toggleActivity,
        sendDictation,
        cancelDictation,
    };

    Kind kind = Kind::none;
    std::optional<BarItem> item;
    std::optional<std::string> toolId;
    std::optional<Takeover> takeover;
    std::optional<std::string> text;
    bool flag = false;

    static BarOp of(Kind kind) { return BarOp{kind, {}, {}, {}, {}, false}; }
    static BarOp activate(const BarItem& item, std::optional<std::string> toolId = std::nullopt,
                          std::optional<Takeover> takeover = std::nullopt) {
        return BarOp{Kind::activate, item, std::move(toolId), std::move(takeover), {}, false};
    }
    static BarOp withTakeover(Kind kind, const Takeover& takeover, std::optional<BarItem> item = std::nullopt) {
        return BarOp{kind, std::move(item), {}, takeover, {}, false};
    }
    static BarOp withText(Kind kind, std::optional<std::string> text) {
        return BarOp{kind, {}, {}, {}, std::move(text), false};
    }
    static BarOp withTool(Kind kind, std::string toolId) { return BarOp{kind, {}, std::move(toolId), {}, {}, false}; }

    bool operator==(const BarOp&) const = default;
};

}  // namespace tarvish
