/*
 * Reads action JSON into a flat record in one pass, and reuses that reading to decide whether an
 * action's destination must be rewritten.
 */
#include "actions/ActionRecord.hpp"

namespace tarvish {

ActionRecord ActionRecord::from(const JSONValue& action) {
    ActionRecord r;
    r.json = action;
    r.type = action.stringOr("type");
    r.url = action.stringOr("url");
    r.path = action.stringOr("path");
    r.domain = action.stringOr("domain");
    r.text = action.stringOr("text");
    // Stays optional so that an absent file lets the copy fall back to `text`.
    r.file = action.stringAt("file");
    r.submit = action.boolAt("submit").value_or(false);
    r.speak = action.boolAt("speak").value_or(false);
    r.about = action.stringAt("about");
    r.rule = action.stringOr("rule");
    r.keys = action.stringOr("keys");
    r.files = JSONValue::texts(action["files"]);
    r.name = action.stringOr("name");
    r.helpUrl = action.stringOr("helpUrl");
    r.command = action.stringAt("command");
    r.cwd = action.stringAt("cwd");
    r.destination = action.stringAt("destination");
    // Without this member saveKind stays empty, so saveEnv falls through to ".env.local".
    if (auto save = action["destination"]) {
        r.saveKind = save->stringOr("kind");
        r.saveCommand = save->stringOr("command");
        r.saveFile = save->stringAt("file");
    }
    return r;
}

JSONValue ActionRecord::withoutNewTerminal(const JSONValue& action) {
    // runsIn() fills in the default, so a runCommand without a destination also becomes
    // "background", while "session" comes back unchanged.
    if (!action.isObject() || from(action).runsIn() != newTerminal) return action;
    return action.with("destination", background);
}

}  // namespace tarvish
