#pragma once
// The items of the chat-bubbles picture, chosen from a transcript's chat items: the last ones,
// two sample guest answers after the user's last prompt in the group form, Claude's long texts
// cut. Main thread (the merge's first-seen table).
#include <set>
#include <string>
#include <vector>

#include "transcript/ChatItem.hpp"

namespace tarvish::BubblesPicture {

constexpr std::size_t defaultCount = 16;
constexpr std::size_t claudeLimit = 420;  // characters of Claude's text drawn; longer ones end in "…"

std::vector<ChatItem> items(std::vector<ChatItem> items, std::size_t count, bool group, ChatItem::Date now);
// The two sample answers, dated one and two seconds after `base`.
std::vector<AskedAnswer> sampleAnswers(ChatItem::Date base);
// The work groups drawn unfolded: the first one.
std::set<std::string> open(const std::vector<ChatItem>& items);

}  // namespace tarvish::BubblesPicture
