/*
 * Answers what the phone asks about the tabs, bars and to-dos, and carries out here what is tapped
 * there. No context is kept between calls: each method that needs one asks the function it was
 * built with, and with none it returns an empty value or does nothing. act sends each request on
 * by its kind, and taps on a card or button end in click, which looks for the tapped id among the
 * answers, then the takeover, then the bar buttons. Answers go out through the PhoneReply, whose
 * result also decides whether a file sent to the phone counts as seen.
 */
#include "phone/PhoneMessages.hpp"

#include <algorithm>
#include <filesystem>

#include "core/KnownProjects.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/Updates.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestAPI.hpp"
#include "phone/Delivery.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/PhoneSessionChat.hpp"
#include "phone/PhoneSessions.hpp"
#include "phone/PhoneTodos.hpp"
#include "phone/PhoneViews.hpp"
#include "phone/ProjectIcons.hpp"
#include "phone/TodoRun.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"
#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TypedText.hpp"

namespace tarvish {

namespace {

// The time the typing step takes, for putting the user's draft back after it.
constexpr double typingTime = 0.4;
// How often Claude Code's mode key is pressed to reach the mode asked for.
constexpr int modeTries = 5;

class ContextMessages : public PhoneMessages {
public:
    explicit ContextMessages(std::function<std::shared_ptr<PhoneContext>()> context) : contextOf_(std::move(context)) {}

    JSONValue sessionsMessage() override {
        auto context = contextOf_();
        return context ? PhoneSessions::sessionsMessage(*context) : JSONValue();
    }

    JSONValue todosMessage() override {
        auto context = contextOf_();
        return context ? PhoneTodos::todosMessage(*context, Defaults::shared()) : JSONValue();
    }

    JSONValue::Array waitingTodos() override {
        auto context = contextOf_();
        return context ? PhoneTodos::waitingTodos(*context, Defaults::shared()) : JSONValue::Array{};
    }

    // Reads the waiting to-dos straight from the engine's own to-do data, while waitingTodos also
    // passes Defaults in.
    JSONValue::Array scriptTodos() override {
        auto context = contextOf_();
        return context ? PhoneTodos::read(context->engine.todos()).waiting : JSONValue::Array{};
    }

    JSONValue barMessage(const std::string& session) override {
        auto context = contextOf_();
        return context ? PhoneSessions::barMessage(*context, session) : JSONValue();
    }

    bool hasSession(const std::string& session) override { return sessionOf(session) != nullptr; }

    std::optional<std::string> projectOf(const std::string& session) override {
        auto found = sessionOf(session);
        if (!found) return std::nullopt;
        return found->project;
    }

    // The text arrives as text, never as keys (TypedText). Without bracketed paste a line
    // break would be Enter and submit early, so the lines are joined by blanks; the carriage
    // return that submits follows the paste in a tab of our own (an outside terminal's typed
    // line is submitted already).
    void typeMessage(const std::string& session, const std::string& text, std::function<void()> typed) override {
        auto typedInto = sessionOf(session);
        if (!typedInto) return;
        // Both callbacks hold the tab weakly, so a waiting message does not keep a closed tab
        // alive; the lock then fails and nothing is typed.
        std::weak_ptr<Session> weak = typedInto;
        typedInto->submitAside(typingTime, [weak, text, typed = std::move(typed)] {
            auto s = weak.lock();
            // Leaving here skips `typed`, so the caller is not told that a message went in when it
            // did not.
            if (!s || !s->canType()) return;
            std::string clean = TypedText::sanitize(text);
            // With "fix it\nthen test" the tab gets "fix it then test" unless the typing target
            // keeps line breaks; a detached tab gets the joined form whatever its target is.
            if (s->detached || !s->typingTarget().keepsLineBreaks()) std::replace(clean.begin(), clean.end(), '\n', ' ');
            s->paste(clean);
            // Called once the text is pasted but before the carriage return below, so it tells of
            // typing and not of submitting.
            if (typed) typed();
            if (s->detached) return;
            MainQueue::afterDetached(Session::submitDelay, [weak] {
                // The tab is looked up again because it may have closed or become detached during
                // the delay.
                auto tab = weak.lock();
                if (tab && !tab->detached) tab->typeKeys("\r");
            });
        });
    }

    void unqueue(const std::string& session, const std::string& text) override {
        if (auto found = sessionOf(session)) found->unqueue(text);
    }

    // Sends each request to its handler by kind. The order matters: key saving and the update come
    // first because they need no context, and the kinds handled after the project need the
    // session's tab or its UI, which are looked up only then. A kind that matches no branch does
    // nothing.
    void act(const std::string& kind, const std::string& session, const JSONValue& message,
             const PhoneReply& reply) override {
        if (kind == "saveKey") {
            saveGuestKey(message, reply);
            return;
        }
        if (kind == "updateMac") {
            auto& updates = Updates::shared();
            trace("update: the phone tapped Update (this build " + updates.currentBuild + ")");
            updates.updateNow([reply](const std::string& sentence) {
                trace("update: told the phone \"" + sentence + "\"");
                // Whatever sentence the updater gives is sent with the type "error", which here
                // simply carries text to the phone.
                reply(JSONValue::object({{"t", JSONValue("error")}, {"message", JSONValue(sentence)}}));
            });
            return;
        }
        // Holding the shared pointer keeps the context alive for the whole call, since the
        // handlers below take it by plain reference.
        auto held = contextOf_();
        if (!held) return;
        auto& context = *held;
        if (kind == "todo" || kind == "todoValue" || kind == "todoCancel" || kind == "todoFile") {
            todo(context, kind, message, reply);
            return;
        }
        if (kind == "startProject") {
            auto path = message.stringAt("path");
            const auto& known = context.projects.list();
            // Only a path that stands in the project list exactly as sent is opened, so the phone
            // cannot open any other folder. A message without a path gets the same answer as an
            // unknown one.
            if (path && std::find(known.begin(), known.end(), *path) != known.end()) {
                context.tabs.openProject(*path, true);
                return;
            }
            reply(JSONValue::object(
                {{"t", JSONValue("error")}, {"message", JSONValue("That project isn't on your computer's list.")}}));
            return;
        }
        // Either of these may be null when the session has closed, so each branch below checks the
        // one it uses.
        auto tab = context.table.session(session);
        auto ui = context.table.ui(session);
        if (kind == "keyValue") {
            auto item = message.stringAt("item");
            auto value = message.stringAt("value");
            if (!ui || !item || !value) return;
            // The question is looked up again by its id, because the takeover may have changed
            // since the phone drew it. The key is saved only for an item that is still there.
            if (auto takeover = takeoverOf(context, session))
                for (const auto& it : takeover->items)
                    if (it.id == *item) {
                        ui->saveKeyFromPhone(it, takeover->id, *value, [reply, session](std::optional<std::string> error) {
                            reply(saved("session", session, error));
                        });
                        return;
                    }
            // Reached when the session has no takeover or when none of its items has this id; the
            // phone then gets a failure instead of silence.
            reply(saved("session", session, std::string("That question has gone from your computer.")));
            return;
        }
        if (kind == "sendNow") {
            if (tab) Modes::sendNow(*tab);
        } else if (kind == "unqueue") {
            if (auto text = message.stringAt("text"); tab && text) tab->unqueue(*text);
        } else if (kind == "mode") {
            const std::string mode = message.stringOr("mode");
            if (!tab) return;
            // "listen" only turns listening on. "auto" and "plan" turn it off first and then set
            // Claude's mode, and any other word changes nothing.
            if (mode == "listen") {
                Modes::setListen(true, session);
            } else if (mode == "auto" || mode == "plan") {
                Modes::setListen(false, session);
                Modes::setClaudeMode(mode, *tab, modeTries);
            }
        } else if (kind == "dismiss") {
            if (!ui) return;
            // An open question takes the dismissal first, as an answer of nothing, and the id in
            // the message is not looked at. The takeover is left alone in that case.
            if (ui->askPrompt.get()) {
                ui->answer(std::nullopt);
                return;
            }
            auto takeover = takeoverOf(context, session);
            // The id has to match, so a late dismissal meant for an earlier takeover does not
            // close the one that has replaced it.
            if (takeover && message.stringAt("id") == takeover->id) ui->dismissTakeover(*takeover);
        } else if (kind == "click") {
            click(context, session, message, reply);
        }
    }

    Chat chat(const std::string& session) override {
        auto context = contextOf_();
        return context ? PhoneSessionChat::of(*context, session) : nullptr;
    }


    std::string readyVersion() override { return Updates::shared().readyVersion.get().value_or(""); }

    void checkUpdatesQuietly() override { Updates::shared().checkQuietly(false); }

    // Lists the session id and project of each tab, skipping null entries in the table.
    std::vector<std::pair<std::string, std::string>> tabs() override {
        std::vector<std::pair<std::string, std::string>> out;
        auto context = contextOf_();
        if (!context) return out;
        for (const auto& session : context->table.allSessions())
            if (session) out.emplace_back(session->id, session->project);
        return out;
    }

    // Returns the connections for the caller to cut, since a sigc::connection does not disconnect
    // when it is destroyed. The table's signals are joined only if a context exists at this
    // moment; a watch made earlier hears of icons and updates but not of bars or tab order, and
    // has to be made again for those.
    std::vector<sigc::connection> watch(std::function<void()> changed) override {
        auto& updates = Updates::shared();
        std::vector<sigc::connection> out{
            ProjectIcons::ready().connect([changed](const std::string&) { changed(); }),
            // The update to-do comes and goes with the update state.
            updates.readyVersion.changed().connect([changed](const auto&) { changed(); }),
            updates.installing.changed().connect([changed](const auto&) { changed(); })};
        if (auto context = contextOf_()) {
            out.push_back(context->table.bars.changed().connect([changed](const auto&) { changed(); }));
            out.push_back(context->table.order.changed().connect([changed](const auto&) { changed(); }));
        }
        return out;
    }

private:
    // The open session with this id; null when there is none, or no context.
    std::shared_ptr<Session> sessionOf(const std::string& session) {
        auto context = contextOf_();
        return context ? context->table.session(session) : nullptr;
    }

    // The answer to a key typed on the phone: "valueSaved" or "keySaved" under its id, with the
    // sentence of a failure.
    static JSONValue saved(const std::string& idKey, const std::string& id, const std::optional<std::string>& error) {
        JSONValue::Object out{{"t", JSONValue(idKey == "provider" ? "keySaved" : "valueSaved")}, {idKey, JSONValue(id)}};
        if (error) out["error"] = JSONValue(*error);
        return JSONValue(std::move(out));
    }

    // A guest provider's API key typed on the phone, checked and saved as a pasted one is; only
    // for providers reached over their own API.
    static void saveGuestKey(const JSONValue& message, const PhoneReply& reply) {
        auto provider = message.stringAt("provider");
        auto key = message.stringAt("key");
        if (!provider || !key) return;
        auto known = Guest::info(*provider);
        // A missing field, an unknown provider or one without an API ends without a reply; only
        // GuestAPI's result is reported.
        if (!known || !known->api) return;
        GuestAPI::saveKey(*provider, *key, [reply, id = *provider](std::optional<std::string> error) {
            reply(saved("provider", id, error));
        });
    }

    // The takeover a session is asking about: the one on its bar, else the one held back. It is
    // returned as a copy, so callers can go on using it while their own calls change the bars.
    static std::optional<Takeover> takeoverOf(PhoneContext& context, const std::string& session) {
        const auto& bars = context.table.bars.get();
        auto bar = bars.find(session);
        if (bar == bars.end()) return std::nullopt;
        return bar->second.takeover ? bar->second.takeover : bar->second.heldTakeover;
    }

    // A tap on one of Claude's answers ("ask:<n>"), on a takeover's item, or on a bar button.
    void click(PhoneContext& context, const std::string& session, const JSONValue& message, const PhoneReply& reply) {
        auto ui = context.table.ui(session);
        auto id = message.stringAt("item");
        if (!ui || !id) return;
        const bool copied = message.boolAt("copied").value_or(false);
        if (const auto& ask = ui->askPrompt.get(); ask && id->rfind("ask:", 0) == 0) {
            const std::string rest = id->substr(4);
            // At most eight digits are let through, so std::stoul cannot overflow or throw.
            // "ask:2" gives n = 2, the third option; a number past the last option falls through
            // to the lookups below.
            if (!rest.empty() && rest.size() < 9 &&
                std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                const size_t n = std::stoul(rest);
                if (n < ask->options.size()) {
                    ui->answer(ask->options[n]);
                    return;
                }
            }
        }
        if (auto takeover = takeoverOf(context, session)) {
            auto& items = takeover->items;
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i].id != *id) continue;
                // Only the first item goes through Delivery and can be viewed, copied or run at
                // once; a later one is just activated.
                if (i > 0) {
                    ui->activate(items[i], std::nullopt, takeover, false);
                    return;
                }
                auto d = Delivery::of(items[i], takeover->kind, static_cast<int>(items.size()), session, context);
                if (d.tap == Delivery::Tap::view) {
                    // Seen on the phone only once it went: a file too big for the phone's way
                    // stays waiting here.
                    JSONValue file = PhoneViews::viewMessage(items[i].id, items[i], true, context);
                    if (reply(file) && !file["error"]) {
                        PhoneViews::viewed(items[i], context);
                        ui->reportToClaude(items[i], items[i].action, true, "opened on the phone", false, "");
                        context.engine.completed(items[i].id);
                    }
                    return;
                }
                // The phone's word that it copied counts only if Delivery also makes this item a
                // copy. Otherwise the tap is carried out here like any other.
                if (d.tap == Delivery::Tap::copy && copied) {
                    ui->reportToClaude(items[i], items[i].action, true, "copied on the phone", false, "");
                    context.engine.completed(items[i].id);
                    return;
                }
                if (items[i].actionType() == "runCommand") ui->runNow(items[i], *takeover);
                else ui->activate(items[i], std::nullopt, takeover, false);
                // Ends the search even though bar buttons follow, so a button with the same id is
                // not pressed as well.
                return;
            }
        }
        const auto& bars = context.table.bars.get();
        auto bar = bars.find(session);
        if (bar == bars.end()) return;
        // The buttons are copied out of the bar, so `item` stays valid if activating it changes
        // the bars. Pinned ones come first and win when an id stands in both lists.
        std::vector<BarItem> buttons = bar->second.pinned;
        buttons.insert(buttons.end(), bar->second.contextual.begin(), bar->second.contextual.end());
        for (const auto& item : buttons) {
            if (item.id != *id) continue;
            // A bar button belongs to no takeover, so Delivery gets no kind and a count of one.
            auto d = Delivery::of(item, std::nullopt, 1, session, context);
            // Nothing is left to do for a button whose text the phone copied: unlike a takeover's
            // item, it is neither reported to Claude nor completed.
            if (d.tap == Delivery::Tap::copy && copied) return;
            if (d.tap == Delivery::Tap::view) {
                JSONValue file = PhoneViews::viewMessage(item.id, item, true, context);
                if (reply(file) && !file["error"]) PhoneViews::viewed(item, context);
                return;
            }
            ui->activate(item, std::nullopt, std::nullopt, false);
            return;
        }
    }

    // What the phone asks of a to-do: a tap ("todo": the update, a copy done on the phone, else
    // the to-do carried out here), a key typed for it ("todoValue"), dismissing it
    // ("todoCancel"; the link itself skips the update), or its page or file ("todoFile").
    static void todo(PhoneContext& context, const std::string& kind, const JSONValue& message, const PhoneReply& reply) {
        auto id = message.stringAt("id");
        // Handled before the check for an id, because saveTodoValue answers the phone even when
        // the id is missing.
        if (kind == "todoValue") {
            saveTodoValue(context, id, message.stringAt("value"), reply);
            return;
        }
        if (!id) return;
        if (kind == "todoCancel") {
            context.engine.dismissTodo(*id);
            return;
        }
        if (kind == "todoFile") {
            JSONValue file = PhoneViews::fileMessage(*id, context);
            // The to-do counts as viewed only when the reply went out and held no error, and only
            // if the engine still knows its action by then.
            if (reply(file) && !file["error"])
                if (auto target = context.engine.todoAction(*id)) PhoneViews::viewed(target->item, context);
            return;
        }
        // The update to-do is told apart by its fixed id before any lookup, as its tap restarts
        // into the update instead of running an action.
        if (*id == PhoneTodos::updateId) {
            Updates::shared().restartToUpdate();
            return;
        }
        // Only an explicit true counts; a missing or false "copied" goes on to run the to-do.
        if (message.boolAt("copied") == std::optional<bool>(true)) {
            // The phone copied the text itself: Claude hears it and the to-do is done.
            if (auto found = PhoneTodos::todoItem(*id, message.stringAt("session"), context)) {
                auto d = Delivery::of(found->item, found->kind, found->choices, found->session, context);
                if (auto ui = context.table.ui(found->session); ui && d.tap == Delivery::Tap::copy) {
                    ui->reportToClaude(found->item, found->item.action, true, "copied on the phone", false, "");
                    context.engine.completed(found->item.id);
                    return;
                }
            }
        }
        // Also reached after a copy on the phone when the item is not found, its tab has no UI, or
        // Delivery does not make it a copy.
        TodoRun::run(context, *id);
    }

    // A key typed on the phone for a to-do's key question, saved through its tab; the card it
    // stands on (when it still shows there) is marked saved too.
    static void saveTodoValue(PhoneContext& context, const std::optional<std::string>& id, const std::optional<std::string>& value,
                              const PhoneReply& reply) {
        // A target is looked up only when both the id and the value came, so *id and *value
        // further down are set whenever the early return is passed.
        auto target = id && value ? context.engine.todoAction(*id) : std::nullopt;
        auto ui = target ? context.table.ui(target->session) : nullptr;
        if (!target || !ui) {
            reply(saved("todo", id.value_or(""), std::string("That to-do has gone from your computer.")));
            return;
        }
        std::optional<std::string> takeoverId;
        const auto& bars = context.table.bars.get();
        auto bar = bars.find(target->session);
        // Only the takeover on the bar is searched, not a held one. With no match takeoverId stays
        // empty and the key is saved without a card to mark.
        if (bar != bars.end() && bar->second.takeover) {
            const auto& items = bar->second.takeover->items;
            if (std::any_of(items.begin(), items.end(), [&](const BarItem& i) { return i.id == target->item.id; }))
                takeoverId = bar->second.takeover->id;
        }
        ui->saveKeyFromPhone(target->item, takeoverId, *value, [reply, todo = *id](std::optional<std::string> error) {
            reply(saved("todo", todo, error));
        });
    }

    // May return null at any call, so each result is checked before use.
    std::function<std::shared_ptr<PhoneContext>()> contextOf_;
};

}  // namespace

std::shared_ptr<PhoneMessages> phoneMessages(std::function<std::shared_ptr<PhoneContext>()> context) {
    return std::make_shared<ContextMessages>(std::move(context));
}

}  // namespace tarvish
