/*
 * Derives a chat's file paths from its key and converts times to and from UTC text. Both path
 * builders join the current folder with the key's stem; they only build names and create nothing
 * on disk. The folder override is the one piece of shared state, and a lock guards it.
 */
#include "transcript/ChatFiles.hpp"

#include <glib.h>

#include <ctime>
#include <mutex>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatFiles {

namespace {

std::mutex folderLock;
std::string movedFolder;

}  // namespace

// Returns a copy made under the lock, so a caller's path stays intact when useFolder() replaces
// the override.
std::string folder() {
    std::lock_guard<std::mutex> hold(folderLock);
    return movedFolder.empty() ? Paths::tarvishDir() + "/asked" : movedFolder;
}

void useFolder(const std::string& path) {
    std::lock_guard<std::mutex> hold(folderLock);
    movedFolder = path;
}

std::string stem(std::string_view chatKey) {
    std::string out;
    const char* p = chatKey.data();
    const char* end = p + chatKey.size();
    while (p < end) {
        // The length bound matters because a string_view need not end in a null byte; -1 marks an
        // invalid sequence and -2 one cut short.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;  // a broken byte is no letter
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (Text::isNameChar(c)) out.append(p, next - p);
        p = next;
    }
    return out;
}

std::string answersFile(std::string_view chatKey) {
    std::string s = stem(chatKey);
    return folder() + "/" + (s.empty() ? std::string("session") : s) + ".json";
}

std::string file(std::string_view chatKey, std::string_view suffix) {
    return folder() + "/" + stem(chatKey) + std::string(suffix);
}

std::string isoSeconds(std::chrono::system_clock::time_point at) {
    // Floor rounds towards the past, also before 1970: half a second before the epoch gives
    // 23:59:59, not 00:00:00.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<std::chrono::system_clock::time_point> parseIsoSeconds(std::string_view text) {
    auto digits = [&](size_t at, size_t n, int& out) {
        if (at + n > text.size()) return false;
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // The length test comes first so that the fixed positions below, and the zone at 19, exist.
    if (text.size() < 20 || !digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, h) || text[13] != ':' ||
        !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s))
        return std::nullopt;
    long offset = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(20, 2, oh) || !digits(23, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // Local time is UTC plus the offset, so it is subtracted at the end: 09:00:00+02:00
        // becomes 07:00:00Z.
        offset = (oh * 3600L + om * 60L) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    const std::time_t t = timegm(&tm);
    return std::chrono::system_clock::from_time_t(t - offset);
}

}  // namespace tarvish::ChatFiles
