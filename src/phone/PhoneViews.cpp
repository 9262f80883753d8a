#include "phone/PhoneViews.hpp"

#include <glib.h>

#include <algorithm>

#include "core/BarItem.hpp"
#include "core/CoreEngine.hpp"
#include "phone/Delivery.hpp"
#include "phone/PhoneContext.hpp"
#include "platform/SafeFile.hpp"
#include "sessions/ArtifactSheet.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish::PhoneViews {

namespace {

constexpr const char* unreachable = "That page only runs on your computer.";
constexpr const char* unreadable = "Tarvish can't read that file on your computer.";
constexpr const char* gone = "That's no longer waiting.";

std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

}  // namespace

std::string targetOf(const BarItem& item) {
    if (auto path = item.action.stringAt("path")) return *path;
    if (auto url = item.action.stringAt("url")) return *url;
    return {};
}

JSONValue fileFor(const std::string& id, const std::string& target, bool pushed,
                  const std::function<bool(const std::string&)>& shows) {
    JSONValue::Object out{{"t", JSONValue("file")}, {"id", JSONValue(id)}};
    if (pushed) out["pushed"] = JSONValue(true);
    if (target.rfind("https://", 0) == 0 || target.rfind("http://", 0) == 0) {
        if (Delivery::phoneCanReach(target)) out["url"] = JSONValue(target);
        else out["error"] = JSONValue(unreachable);
        return JSONValue(std::move(out));
    }
    if (!target.empty() && shows && shows(target)) {
        auto read = SafeFile::read(target, largestFile);
        if (read.state == SafeFile::ReadState::tooLarge) {
            out["error"] = JSONValue(tooBigText(read.size));
            return JSONValue(std::move(out));
        }
        if (read.ok()) {
            gchar* name = g_path_get_basename(target.c_str());
            out["name"] = JSONValue(std::string(name ? name : ""));
            g_free(name);
            out["data"] = JSONValue(base64(read.bytes));
            return JSONValue(std::move(out));
        }
    }
    out["error"] = JSONValue(unreadable);
    return JSONValue(std::move(out));
}

JSONValue viewMessage(const std::string& id, const BarItem& item, bool pushed, PhoneContext& context) {
    const SessionTable& table = context.table;
    return fileFor(id, targetOf(item), pushed, [&table](const std::string& path) {
        return ArtifactSheet::shows(path, [&table](const std::string& real) { return table.mayLook(real); });
    });
}

void viewed(const BarItem& item, PhoneContext& context) { context.engine.markAsk(item.id, "done", "viewed on your phone"); }

std::string tooBigText(std::size_t bytes) {
    return "Too big to send to your phone (" + std::to_string(bytes / 1000) + " KB).";
}

JSONValue tooBig(const JSONValue& file) {
    // The size of the file itself, from its base64 text.
    const std::string data = file.stringOr("data");
    size_t padding = 0;
    for (auto it = data.rbegin(); it != data.rend() && *it == '=' && padding < 2; ++it) ++padding;
    const size_t bytes = data.size() / 4 * 3 - std::min(padding, data.size() / 4 * 3);
    JSONValue::Object out{{"t", JSONValue("file")}, {"id", JSONValue(file.stringOr("id"))}, {"error", JSONValue(tooBigText(bytes))}};
    if (file.boolAt("pushed") == std::optional<bool>(true)) out["pushed"] = JSONValue(true);
    return JSONValue(std::move(out));
}

JSONValue fileMessage(const std::string& todoId, PhoneContext& context) {
    auto target = context.engine.todoAction(todoId);
    if (!target)
        return JSONValue::object({{"t", JSONValue("file")}, {"id", JSONValue(todoId)}, {"error", JSONValue(gone)}});
    return viewMessage(todoId, target->item, false, context);
}

}  // namespace tarvish::PhoneViews
