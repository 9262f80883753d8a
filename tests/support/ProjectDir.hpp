#pragma once
// A folder of projects for one test, removed with it.
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarvish::test {

// A folder outside every temporary folder (known projects ignore those) and outside any Git
// working tree (remembering a project climbs to the nearest .git): /dev/shm where it exists,
// else the build tree.
class ProjectDir {
public:
    ProjectDir() {
        std::error_code ec;
        std::string base = "/dev/shm/tarvish-test-projects";
        std::filesystem::create_directories(base, ec);
        if (ec || ::access(base.c_str(), W_OK) != 0) {
            base = std::string(TARVISH_BUILD_DIR) + "/test-projects";
            std::filesystem::create_directories(base);
        }
        std::string tmpl = base + "/p-XXXXXX";
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~ProjectDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ProjectDir(const ProjectDir&) = delete;
    ProjectDir& operator=(const ProjectDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string make(const std::string& name) const {
        std::filesystem::create_directories(path_ + "/" + name);
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

}  // namespace tarvish::test
