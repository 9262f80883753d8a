#include "guests/Ask.hpp"

#include <mutex>

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::Ask {

const JSONValue& table() {
    static std::once_flag once;
    static JSONValue value;
    std::call_once(once, [] {
        std::string text;
        MainQueue::runOnMain([&text] { text = appEngine().string("hoverJobs"); });
        value = JSONValue::parse(text).value_or(JSONValue());
    });
    return value;
}

std::vector<Model> modelsFrom(const JSONValue& table) {
    std::vector<Model> out;
    auto list = table["models"];
    const auto* items = list ? list->arrayItems() : nullptr;
    if (!items) return out;
    for (const auto& m : *items) out.push_back({m.stringOr("id"), m.stringOr("name"), m.stringOr("full")});
    return out;
}

const std::vector<Model>& models() {
    static const std::vector<Model> list = modelsFrom(table());
    return list;
}

namespace {

template <typename Row, typename Make>
std::vector<Row> rowsOf(const JSONValue& table, const char* key, Make make) {
    std::vector<Row> out;
    auto list = table[key];
    const auto* items = list ? list->arrayItems() : nullptr;
    if (!items) return out;
    for (const auto& m : *items) out.push_back(make(m));
    return out;
}

}  // namespace

std::vector<Job> jobsFrom(const JSONValue& table) {
    return rowsOf<Job>(table, "jobs", [](const JSONValue& m) { return Job{m.stringOr("id"), m.stringOr("label")}; });
}

const std::vector<Job>& jobs() {
    static const std::vector<Job> list = jobsFrom(table());
    return list;
}

std::vector<Mode> modesFrom(const JSONValue& table) {
    return rowsOf<Mode>(table, "modes",
                        [](const JSONValue& m) { return Mode{m.stringOr("id"), m.stringOr("label"), m.stringOr("short")}; });
}

const std::vector<Mode>& modes() {
    static const std::vector<Mode> list = modesFrom(table());
    return list;
}

}  // namespace tarvish::Ask
