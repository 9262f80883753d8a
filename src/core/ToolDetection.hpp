#pragma once
// ToolDetection finds which of the catalogue's command-line programs are installed and which of
// the tools' telltale files lie in the user's recent project folders; the core script decides
// from both which tools apply. It holds the last answer: the detected tools and the recent
// project folders that were looked at. Starting a detection (the history read, the privacy rule,
// the script calls) is the application's: ToolCatalog::detect asks it.
//
// Owned by the ToolCatalog. The static look-ups block (Background); the rest is
// main thread only.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Published.hpp"

namespace tarvish {

struct ToolInfo;

class ToolDetection {
public:
    // What the catalogue says to look for: distinct program names (only those that are safe as
    // a program name) and distinct file names, in catalogue order.
    struct Rules {
        std::vector<std::string> clis;
        std::vector<std::string> files;
    };
    static Rules rules(const std::vector<ToolInfo>& catalogue);
    // ^[A-Za-z0-9._+-]+$
    static bool isProgramName(const std::string& name);
    // `command -v` in the login shell, the name passed as an argument; blocking (Background).
    static bool programInstalled(const std::string& name);
    // Something is at the path; blocking (Background).
    static bool exists(const std::string& path);

    // What one look found: the installed programs, and each scanned folder's telltale files.
    struct Findings {
        std::vector<std::string> installed;
        std::map<std::string, std::vector<std::string>> files;
    };
    // Looks for the rules' programs and, in the first folders, their files; blocking (Background).
    static Findings look(const Rules& rules, const std::vector<std::string>& folders);

    // Keeps an answer: the tools the core script detected and the folders that were looked at.
    void publish(std::set<std::string> tools, const std::vector<std::string>& folders);

    Published<std::set<std::string>> detected;
    Published<std::vector<std::string>> recentProjects;  // the first folders looked at
};

}  // namespace tarvish
