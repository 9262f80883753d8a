#include "room/AskedStore.hpp"

namespace tarvish {

namespace {
constexpr std::size_t keptItems = 60;
}

AskedStore& AskedStore::shared() {
    static AskedStore store;
    return store;
}

std::vector<AskedAnswer> AskedStore::items(const std::string& chatKey) const {
    auto found = bySession.get().find(chatKey);
    return found == bySession.get().end() ? std::vector<AskedAnswer>{} : found->second;
}

void AskedStore::save(const std::string& chatKey, std::vector<AskedAnswer> items) {
    if (items.size() > keptItems) items.erase(items.begin(), items.end() - keptItems);
    auto next = bySession.get();
    next[chatKey] = std::move(items);
    bySession.set(std::move(next));
}

}  // namespace tarvish
