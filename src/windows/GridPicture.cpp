/*
 * Supplies made-up sessions, sizes and text colours for a picture of the grid. samples() builds
 * four sessions from fixed text through item() and takeover(); panes() and size() turn a wanted
 * number of panes into a valid count and a picture size; lineColour() and bulletColour() choose a
 * colour from a line's text, the first also from its `claude` flag. Nothing is kept between calls.
 */
#include "windows/GridPicture.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/JSONValue.hpp"

namespace tarvish::GridPicture {
namespace {

// Has to match the length of the list samples() returns, since panes() uses it as the upper bound.
constexpr int sampleCount = 4;
// Three panes need the wider picture: at 1920 GridLayout::rows() finds (1920 - 24) / 3 = 632
// pixels for each and keeps them in one row, while 1512 would leave 496 and break them into 2 and
// 1. Two columns get 747 each at 1512.
constexpr Size threePanes{1920, 1080};
constexpr Size otherPanes{1512, 920};

bool beginsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

// The action gets one field named by `field`: "runCommand", "command", "npm test" becomes {"type":
// "runCommand", "command": "npm test"}. `key` serves as both id and key.
BarItem item(const char* key, const char* label, const char* icon, const char* type, const char* field,
             const char* value, const char* kind) {
    auto decoded = BarItem::decode(JSONValue::object({{"id", key},
                                                      {"key", key},
                                                      {"label", label},
                                                      {"icon", icon},
                                                      {"target", ""},
                                                      {"action", JSONValue::object({{"type", type}, {field, value}})},
                                                      {"kind", kind},
                                                      {"review", false},
                                                      {"source", "picture"}}));
    // samples() passes literals, so an item that does not decode is a mistake in this source and
    // stops the program at once.
    if (!decoded) std::abort();
    return *decoded;
}

Takeover takeover(const char* id, const char* kind, const char* detail, const char* question, const char* cta,
                  std::vector<BarItem> items) {
    Takeover t;
    t.id = id;
    t.kind = kind;
    t.detail = detail;
    t.question = question;
    t.cta = cta;
    t.items = std::move(items);
    return t;
}

std::vector<Sample> samples() {
    // The takeover's detail and its item hold the same address, on the port printed in the text,
    // so the three change together. GridLayout::isWaiting() does not count the kind "preview" as
    // waiting.
    Sample pricing{"pricing-page",
                   {"> Build a pricing page with three plans and a monthly / yearly switch",
                    "",
                    "\u23FA I'll add the page next to the existing layout so it picks up the header.",
                    "",
                    "\u23FA Read(app/layout.tsx)",
                    "  \u23BF  Read 42 lines",
                    "",
                    "\u23FA Write(app/pricing/page.tsx)",
                    "  \u23BF  Wrote 118 lines to app/pricing/page.tsx",
                    "",
                    "\u23FA Write(app/pricing/PlanCard.tsx)",
                    "  \u23BF  Wrote 64 lines to app/pricing/PlanCard.tsx",
                    "",
                    "\u23FA Bash(npm run dev)",
                    "  \u23BF  \u25B2 Next.js 15.1.0",
                    "     - Local:   http://localhost:3000",
                    "     \u2713 Ready in 1.4s",
                    "",
                    "\u23FA The pricing page is ready: Starter, Pro and Team, with the",
                    "  yearly price showing two months free. Open /pricing to see it."},
                   true,
                   takeover("p1", "preview", "http://localhost:3000/pricing", "Open the pricing page?", "Open",
                            {item("open", "Open", "link", "openUrl", "url", "http://localhost:3000/pricing",
                                  "contextual")}),
                   {},
                   {},
                   {}};
    // The one sample with pinned items. Its text has both failing and passing lines, so both of
    // those colours of lineColour() apply to it.
    Sample shop{"shop-api",
                {"> Run the tests and fix anything that fails",
                 "",
                 "\u23FA Bash(npm test)",
                 "  \u23BF  PASS  src/cart.test.ts",
                 "     FAIL  src/checkout.test.ts",
                 "       \u2715 applies the discount code (12 ms)",
                 "     Tests: 1 failed, 23 passed, 24 total",
                 "",
                 "\u23FA The discount is taken off after tax instead of before.",
                 "",
                 "\u23FA Update(src/checkout.ts)",
                 "  \u23BF  Updated src/checkout.ts with 2 additions and 1 removal",
                 "",
                 "\u23FA Bash(npm test)",
                 "  \u23BF  PASS  src/cart.test.ts",
                 "     PASS  src/checkout.test.ts",
                 "     Tests: 24 passed, 24 total",
                 "",
                 "\u23FA All 24 tests pass. The discount now comes off before tax."},
                true,
                std::nullopt,
                {item("t", "Run tests", "check", "runCommand", "command", "npm test", "pinned"),
                 item("d", "See changes", "diff", "sendText", "text", "show the diff", "pinned")},
                {},
                {}};
    // The items send the keys 1, 2 and 3, which answer the numbered choices in the last list, so
    // the two must stay in the same order. GridLayout::isWaiting() counts the kind "permission" as
    // waiting.
    Sample marketing{"marketing-site",
                     {"> Put the new build live on a preview link",
                      "",
                      "\u23FA The build is done. I'll make a preview deploy so you can check it",
                      "  before it goes to everyone.",
                      "",
                      "\u23FA Bash(npm run build)",
                      "  \u23BF  \u2713 Compiled successfully",
                      "     \u2713 14 pages built",
                      "",
                      "\u23FA Bash(vercel deploy --prebuilt)"},
                     true,
                     takeover("p3", "permission", "vercel deploy --prebuilt", "Let Claude run vercel deploy?", "Yes",
                              {item("y", "Yes", "circle", "sendKeys", "keys", "1", "contextual"),
                               item("a", "Yes, always", "circle", "sendKeys", "keys", "2", "contextual"),
                               item("n", "Deny", "circle", "sendKeys", "keys", "3", "contextual")}),
                     {},
                     {},
                     {"Bash command",
                      "",
                      "  vercel deploy --prebuilt",
                      "  Deploy the built site to a preview link",
                      "",
                      "Do you want to proceed?",
                      "\u276F 1. Yes",
                      "  2. Yes, and don't ask again for vercel commands",
                      "  3. No, and tell Claude what to do differently"}};
    // A shell prompt and a server's output rather than a request and replies. Lines such as ">
    // astro dev" show why lineColour() takes `claude`: when it is false they keep the default
    // colour instead of the grey of a request.
    Sample docs{"docs",
                {"~/docs % npm run dev",
                 "",
                 "> docs@2.3.0 dev",
                 "> astro dev",
                 "",
                 "  astro  v4.16.7 ready in 312 ms",
                 "",
                 "  \u2503 Local    http://localhost:4321/",
                 "  \u2503 Network  use --host to expose",
                 "",
                 "12:04:31 [watch] src/content/guides/install.md",
                 "12:04:31 [200] /guides/install 9ms"},
                false,
                std::nullopt,
                {},
                {item("o", "Open localhost:4321", "link", "openUrl", "url", "http://localhost:4321/", "contextual")},
                {}};
    return {pricing, shop, marketing, docs};
}

int panes(int count) { return std::clamp(count, 1, sampleCount); }

Size size(int panes) { return panes == 3 ? threePanes : otherPanes; }

// The first match wins, so the order matters: "     PASS  src/checkout.test.ts" also starts with
// five spaces and would turn grey if the indent were tested before the marks. Case counts too: "
// Tests: 1 failed, 23 passed, 24 total" has neither mark and takes the indent's grey.
std::string lineColour(const std::string& line, bool claude) {
    if (claude && beginsWith(line, "> ")) return "#8E8E8E";
    if (has(line, "FAIL") || has(line, "\u2715")) return "#E08A8A";
    if (has(line, "PASS") || has(line, "\u2713")) return "#8CC08C";
    if (beginsWith(line, "  \u23BF") || beginsWith(line, "     ")) return "#9A9A9A";
    return "#CCCCCC";
}

// A parenthesis anywhere in the line gives the green, as in "Read(app/layout.tsx)", so a sample's
// plain sentence must contain none to get the lighter colour.
std::string bulletColour(const std::string& line) { return has(line, "(") ? "#8CC08C" : "#EDEDED"; }

}  // namespace tarvish::GridPicture
