// The bar records are read strictly from the script's JSON: a record is used whole or not at
// all, so a half-formed bar never reaches the screen.
#include <gtest/gtest.h>

#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolInfo.hpp"

using namespace tarvish;

namespace {

// Written in exactly the member order and spacing that json() produces, so the encoding tests can
// compare text with text. Changing the order here breaks them.
const std::string item =
    R"({"id":"c:1","key":"open","label":"Open","icon":"link","target":"http://x","action":{"type":"openURL"},)"
    R"("kind":"contextual","review":false,"source":"hook"})";

// Cuts off the closing brace and appends the member. The record must end in a brace and already
// hold a member, otherwise the comma makes invalid JSON.
std::string withMember(const std::string& record, const std::string& member) {
    return record.substr(0, record.size() - 1) + "," + member + "}";
}

// Changes the first occurrence only. The searched text must be present: otherwise find gives npos
// and replace throws.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

std::string bar(const std::string& members) { return "{" + members + "}"; }

}  // namespace

TEST(BarRecords, BarDecodingIsAllOrNothing) {
    const std::string pinned = R"("pinned":[)" + item + "]";
    struct Row {
        const char* name;
        std::string json;
        bool decodes;
    };
    // Types are strict but integers go by value: 2.0 is accepted as 2, while 1.5 is refused, and
    // so is 1 in place of true. Null for an optional member equals leaving it out. One bad item,
    // even deep inside a takeover, rejects the whole bar.
    const Row rows[] = {
        {"complete", bar(R"("claudeActive":true,)" + pinned + R"(,"contextual":[],"heldTakeovers":0)"), true},
        {"no claudeActive", bar(pinned + R"(,"contextual":[],"heldTakeovers":0)"), false},
        {"no heldTakeovers", bar(R"("claudeActive":true,)" + pinned + R"(,"contextual":[])"), false},
        {"1 for true", bar(R"("claudeActive":1,"pinned":[],"contextual":[],"heldTakeovers":0)"), false},
        {"fraction in an integer", bar(R"("claudeActive":true,"pinned":[],"contextual":[],"heldTakeovers":1.5)"), false},
        {"integral number is an integer", bar(R"("claudeActive":true,"pinned":[],"contextual":[],"heldTakeovers":2.0)"), true},
        {"null takeover is no takeover",
         bar(R"("claudeActive":false,"pinned":[],"contextual":[],"heldTakeovers":0,"takeover":null,"sessionId":null)"), true},
        {"one item lacks a label",
         bar(R"("claudeActive":true,"pinned":[)" + item + "," + R"({"id":"c:2","key":"k","icon":"","target":"","action":null,"kind":"pinned","review":false,"source":"saved"}],"contextual":[],"heldTakeovers":0)"),
         false},
        {"review as 1", bar(R"("claudeActive":true,"pinned":[)" + replaced(item, "\"review\":false", "\"review\":1") + R"(],"contextual":[],"heldTakeovers":0)"), false},
        {"takeover with a bad item",
         bar(R"("claudeActive":true,"pinned":[],"contextual":[],"heldTakeovers":0,"takeover":{"id":"t","kind":"k","title":"","detail":"","question":"","cta":"","items":[{}]})"),
         false},
        {"not an object", "[]", false},
        {"not JSON", "undefined", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BarModel::decode(std::string_view(row.json)).has_value(), row.decodes);
    }
}

TEST(BarRecords, EncodingKeepsFieldOrderAndLeavesAbsentOptionalsOut) {
    auto decoded = BarItem::decode(std::string_view(withMember(item, R"("surprise":{"a":1})")));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->json(), item) << "unknown keys dropped, order kept, no buttonId/needsKeys";
    decoded->needsKeys = std::vector<std::string>{"STRIPE_KEY"};
    decoded->buttonId = "git.push";
    // buttonId was assigned second but is written first: the order belongs to the record, not to
    // the assignments.
    EXPECT_EQ(decoded->json(), withMember(item, R"("buttonId":"git.push","needsKeys":["STRIPE_KEY"])"));
    // The right side is known to hold a value, so a failed decode makes this comparison fail too.
    EXPECT_EQ(BarItem::decode(std::string_view(decoded->json())), decoded);

    BarModel model;
    model.claudeActive = true;
    model.contextual.push_back(*decoded);
    // The values are matched to the fields by position, so reordering Takeover's fields silently
    // changes what is tested. The last one is optional; true here, absent in the equality test.
    model.takeover = Takeover{"t:1", "permission", "Claude asks", "", "Allow?", "Allow", {*decoded}, true};
    EXPECT_EQ(BarModel::decode(std::string_view(model.json())), model);
    // sessionId was never set, so its key is left out altogether instead of being written as null.
    EXPECT_EQ(model.json().find("sessionId"), std::string::npos);
    // The four required members are written even when they are empty or zero, because decoding
    // refuses a bar without them.
    EXPECT_EQ(BarModel::empty().json(), R"({"claudeActive":false,"pinned":[],"contextual":[],"heldTakeovers":0})");
}

TEST(BarRecords, EqualityCoversEveryField) {
    auto a = *BarItem::decode(std::string_view(item));
    auto b = a;
    EXPECT_EQ(a, b);
    // Equal items must hash alike. Nothing is asked of the hashes of different items, which may
    // collide.
    EXPECT_EQ(a.hash(), b.hash());
    b.action = JSONValue::object({{"type", "openURL"}, {"url", "http://y"}});
    EXPECT_NE(a, b);
    b = a;
    b.needsKeys = std::vector<std::string>{};
    EXPECT_NE(a, b) << "an empty list is not an absent one";

    BarModel m1, m2;
    // Only heldTakeover is set, to a nearly blank record, so the comparison must look at that
    // field and tell a blank takeover from none.
    m1.heldTakeover = Takeover{"t", "k", "", "", "", "", {}, std::nullopt};
    EXPECT_NE(m1, m2);
}

TEST(BarRecords, ActionTypeAndInputsNeverFail) {
    struct Row {
        const char* name;
        const char* action;
        const char* type;
    };
    // An action of the wrong shape gives an empty type instead of an error, and the number 3 is
    // not turned into text.
    const Row rows[] = {
        {"object", R"({"type":"openURL"})", "openURL"},
        {"array action", R"([{"type":"openURL"}])", ""},
        {"numeric type", R"({"type":3})", ""},
        {"null action", "null", ""},
    };
    // One item serves all rows; just its action is replaced.
    BarItem it = *BarItem::decode(std::string_view(item));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        it.action = *JSONValue::parse(row.action);
        EXPECT_EQ(it.actionType(), row.type);
        EXPECT_TRUE(it.inputs().empty());
    }
    // Of the four entries, "x" is no object and the second has no name, so both are skipped and
    // two inputs remain.
    it.action = *JSONValue::parse(
        R"({"type":"sendText","inputs":["x",{"label":"no name"},{"name":"folder","multiline":"yes"},)"
        R"({"name":"d","label":"Describe","placeholder":"what","multiline":true,"optional":true}]})");
    auto inputs = it.inputs();
    ASSERT_EQ(inputs.size(), 2u);
    // Without a label the name stands in for it. The text "yes" is not the boolean true, so
    // multiline stays false, as does the missing optional.
    EXPECT_EQ(inputs[0], (ActionInput{"folder", "folder", "", false, false}));
    EXPECT_EQ(inputs[1], (ActionInput{"d", "Describe", "what", true, true}));
}

TEST(BarRecords, ToolsPagesAndTodos) {
    // The two records differ only in detect, null in one and missing in the other.
    auto a = ToolInfo::decode(std::string_view(R"({"id":"git","name":"Git","color":"#F05032","pill":"git","detect":null,"requires":[]})"));
    auto b = ToolInfo::decode(std::string_view(R"({"id":"git","name":"Git","color":"#F05032","pill":"git","requires":[]})"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b) << "detect null and detect missing are both absent";
    EXPECT_FALSE(ToolInfo::decode(std::string_view(R"({"id":"git","name":"Git","color":"#F05032","pill":"git"})")))
        << "requires is required";
    // An absent detect is not written back, and an empty requires list is, since decoding needs
    // it.
    EXPECT_EQ(b->json(), R"({"id":"git","name":"Git","color":"#F05032","pill":"git","requires":[]})");

    // inlineEnv has no default: without it the page is refused, and with an explicit false it
    // decodes.
    EXPECT_FALSE(CoreEngine::Page::decode(*JSONValue::parse(R"({"question":"Run?","cta":"Run","needsPage":true,"isForm":false})")));
    EXPECT_TRUE(CoreEngine::Page::decode(
        *JSONValue::parse(R"({"question":"Run?","cta":"Run","needsPage":true,"isForm":false,"inlineEnv":false})")));
}
