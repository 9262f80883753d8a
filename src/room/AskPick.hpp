#pragma once
// AskPick is what the ask panel hands back when the user chose whom to ask about a piece of
// text: the guest, how to ask (with the context, or the text alone), the job and the user's
// question, when one was typed. A value type.
#include <optional>
#include <string>

namespace tarvish {

struct AskPick {
    std::string who;                      // the guest identifier
    std::string mode = "context";         // "context" or "text"
    std::optional<std::string> question;  // the user's own question
    std::string job = "ask";              // the ask job (a ready-made question), "ask" for the user's own
    bool operator==(const AskPick&) const = default;
};

}  // namespace tarvish
