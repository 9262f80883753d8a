#pragma once
// AskedStore keeps every chat's asked answers, oldest first, in memory and in one file per chat
// ("<stem>.json" in the asked folder, ChatFiles). Pending records are published but never
// written: a question still open when the application quits is gone after the next start.
// At most 60 records a chat. Main thread; items() may be called from any thread that holds no
// lock the main thread waits for (its cache fill is posted).
#include <map>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "transcript/AskedAnswer.hpp"

namespace tarvish {

class AskedStore {
public:
    static constexpr size_t keptRecords = 60;
    static constexpr const char* closedWhileAsking = "No answer: Tarvish closed while asking.";

    static AskedStore& shared();
    // The chat's records: the cached list, else the file's (a pending one read back as failed).
    // A list read from the file is cached by a posted task unless one was stored meanwhile.
    std::vector<AskedAnswer> items(const std::string& chatKey);
    // Inserts the record or replaces the one with its id in place; keeps the newest 60;
    // publishes; writes the chat when the record is not pending.
    void upsert(const std::string& chatKey, const AskedAnswer& record);
    // Publishes the chat's list (the newest 60) and writes its finished records.
    void save(const std::string& chatKey, std::vector<AskedAnswer> items);
    Published<std::map<std::string, std::vector<AskedAnswer>>> bySession;

    // The file's records; none when the file is missing or unreadable.
    static std::vector<AskedAnswer> readFile(const std::string& chatKey);
    // A JSON array of stored records as they are; empty when it is no array or one record is
    // broken.
    static std::vector<AskedAnswer> decode(const std::string& bytes);
    // The finished records of the list as the file holds them (compact JSON array).
    static std::string encode(const std::vector<AskedAnswer>& items);
};

}  // namespace tarvish
