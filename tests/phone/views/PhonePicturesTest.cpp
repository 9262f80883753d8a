// The phone window's picture through its mode, run as a user would run the application: the
// download step beside the drawn phone, over the window's background, at its fitting size, with
// a code that a reader takes back as the maker's page for the phone app (from the configured
// website when one is set), never a pairing link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "phone/views/PhoneMockup.hpp"
#include "platform/Shell.hpp"
#include "platform/views/PictureRenderer.hpp"

using namespace tarvish;
using namespace tarvish::test;

TEST(PhoneSetupPicture, DrawsTheDownloadStepWithTheSitesCode) {
    struct Row {
        const char* name;
        const char* config;  // config.json in the data folder; none when empty
        const char* code;
    };
    const Row rows[] = {
        {"default-site", "", "https://tarvish.dev/iphone"},
        {"configured-site", R"({"siteURL": "https://site.example/"})", "https://site.example/iphone"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir home;
        std::filesystem::create_directories(home / ".tarvish");
        if (*r.config) std::ofstream(home / ".tarvish/config.json") << r.config;
        const std::string png = picturesFolder() + "/phone-setup-" + r.name + ".png";
        std::filesystem::remove(png);
        auto run = Shell::runArgv({std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--render-phone-setup", png},
                                  home.path(), std::nullopt, {{"HOME", home.path()}, {"TARVISH_DIR", home / ".tarvish"}}, 60);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "wrote " + png + "\n");
        Png picture(png);
        ASSERT_TRUE(picture.ok());
        // The phone at its own size with the step's padding above and below it decides the
        // height; the phone, the gap and the step's column with the side padding the width.
        EXPECT_EQ(picture.height(), (46 + PhoneMockup::height + 36) * PictureRenderer::scale);
        EXPECT_EQ(picture.width(), (44 + PhoneMockup::width + 40 + 330 + 44) * PictureRenderer::scale);
        EXPECT_EQ(picture.at(2, 2), Rgb::hex(0x202020));
        EXPECT_EQ(picture.at(picture.width() - 3, picture.height() - 3), Rgb::hex(0x202020));
        // The phone's lock screen with its card, and the code beside it.
        expectMarks(picture, {{"the lock screen's violet under the clock", {160, 680, 300, 60}, near(Rgb::hex(0x3A2A6D), 6), 0.6},
                              {"the card's Ship it", {380, 1125, 200, 50}, near(Rgb::hex(0xF2F2F2)), 0.6},
                              {"the code's dark modules", {790, 570, 360, 360}, near(Rgb::hex(0x000000), 0), 0.3},
                              {"the code's light modules", {790, 570, 360, 360}, near(Rgb::hex(0xFFFFFF), 0), 0.3}});
        auto read = Shell::runArgv({"zbarimg", "--raw", "-q", png});
        EXPECT_EQ(read.out, std::string(r.code) + "\n");
        EXPECT_EQ(read.out.find("tarvish://"), std::string::npos);
    }
}
