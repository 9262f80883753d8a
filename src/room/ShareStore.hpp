#pragma once
// ShareStore keeps, for every chat, what was shared with its guests and the chat's turn counter
// (one "<stem>.shares.json" per chat in the `asked` folder, cached after its first read), builds
// the parts to share and refuses what may never leave (ShareMake.cpp), and runs the sharing rule
// check (ShareCheck.cpp). Main thread. A save changes the cache at once; its file is written
// behind, on a writer thread of its own (fsync costs the main thread nothing), in order, latest
// bytes per chat; a read of a chat whose write still waits takes the waiting bytes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "platform/TarvishError.hpp"
#include "transcript/SharedPart.hpp"

namespace tarvish {

class CoreEngine;

class ShareStore {
public:
    static ShareStore& shared();

    static constexpr size_t keptParts = 100;  // a chat keeps its newest parts

    struct File {
        int turn = 0;
        std::vector<SharedPart> shares;  // oldest first
        bool operator==(const File&) const = default;
        JSONValue json() const;
        // None when "turn" or "shares" is missing or any part is unreadable.
        static std::optional<File> from_json(const JSONValue& object);
    };
    // The chat's file from the cache, else from disk (a missing or unreadable file reads as turn
    // 0 and no parts); read at most once per run.
    File load(const std::string& chatKey);
    // Replaces the chat's state in the cache at once and queues its file's atomic write; the
    // change is published after the current work on the main queue.
    void save(const std::string& chatKey, File file);
    // Returns once every file saved so far (by any store) is on disk. The application flushes as
    // it quits; what still waits when the process ends otherwise is written as it exits.
    static void flush();
    static std::string url(const std::string& chatKey);
    // Appends a part, keeps the newest 100 and writes one trace line.
    void add(const std::string& chatKey, SharedPart part);
    // One more message of the user's in the chat.
    void advanceTurn(const std::string& chatKey);
    // The parts shared together with the part of this id (declined records left out), in stored
    // order; empty when no part has the id.
    std::vector<SharedPart> group(const std::string& chatKey, const std::string& id);
    // The text that goes along with the guest's next prompt ("" when nothing does).
    std::string block(const std::string& chatKey, const std::string& guest, CoreEngine& engine);
    std::string block(const std::string& chatKey, const std::string& guest);
    // Raised by one after every save.
    Published<int> changes{0};
    // Sample parts that every chat shows while the process draws pictures.
    static std::optional<std::vector<SharedPart>> picture;

    // --- Building parts (ShareMake.cpp; the file is found and read by actions/ProjectFile) ---
    // The part to share from a project file (optionally some of its lines) or a snippet, or the
    // reason it may not be shared (one sentence). Stores nothing.
    struct Request {
        std::string by, to, root;
        std::optional<std::string> cwd, path, lines, text, note;
        int turn = 0;
    };
    static Result<SharedPart> make(const Request& request, CoreEngine& engine);
    // The room name a share addresses: "room", a guest's room name, or "" for nobody.
    static std::string receiver(const std::string& to, CoreEngine& engine);
    // The kind of secret the text holds ("" for none), by the core script and by the usual
    // shapes of keys; none when the script's check could not run.
    static std::optional<std::string> secretIn(const std::string& text, CoreEngine& engine);

    // --- The rule check (ShareCheck.cpp) ---
    static bool check();

private:
    std::map<std::string, File> files_;
    const std::vector<SharedPart>& partsFor(const std::string& chatKey);
};

}  // namespace tarvish
