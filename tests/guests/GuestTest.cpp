// Guest naming: the provider of a guest identifier and its display name.
#include "guests/Guest.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(Guest, ProviderAndName) {
    struct Row {
        const char* guest;
        const char* provider;
        const char* name;
    } rows[] = {
        {"grok:grok-4", "grok", "Grok"},      {"codex:gpt-5", "chatgpt", "ChatGPT"},
        {"gemini:x", "gemini", "Gemini"},     {"claude-opus-4", "claude", "Claude"},
        {"nobody:model", "claude", "Claude"}, {"", "claude", "Claude"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.guest);
        EXPECT_EQ(Guest::provider(row.guest), row.provider);
        EXPECT_EQ(Guest::name(row.guest), row.name);
    }
}
