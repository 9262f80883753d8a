#include "platform/TextSize.hpp"

#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "platform/Defaults.hpp"

using namespace tarvish;

TEST(HexColor, ReadsTheLow24Bits) {
    auto grey = HexColor{0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0, 1};
    struct Row {
        const char* text;
        HexColor expected;
    };
    const Row rows[] = {
        {"#202020", grey},
        {" \t#202020 ", grey},
        {"202020", grey},
        {"#CCCCCC", {0xCC / 255.0, 0xCC / 255.0, 0xCC / 255.0, 1}},
        {"red", {}},
        {"#20202G", {}},
        {"", {}},
        {"-1", {}},
        {"-0", {}},
        {"##202020", {}},
        {"#FF000000", {}},
        {"#1FF0000", {1, 0, 0, 1}},
        {"#FFF", {0, 15 / 255.0, 1, 1}},
        {"#FFFFFFFFFFFFFFFFF", {}},  // beyond 64 bits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(HexColor::parse(row.text), row.expected);
    }
}

TEST(TextSize, ClampsStoresAndPublishesOnlyChanges) {
    test::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    TextSize size(defaults);
    EXPECT_EQ(size.points(), 13);
    int published = 0;
    size.points.changed().connect([&](double) { ++published; });
    size.set(40);
    EXPECT_EQ(size.points(), 28);
    EXPECT_EQ(defaults.getDouble("textSize"), 28);
    size.set(28);
    EXPECT_EQ(published, 1);
    size.set(2);
    EXPECT_EQ(Defaults(dir / "defaults.json").getDouble("textSize"), 9) << "written to the file";
}

TEST(TextSize, StoredValueOutsideRangeIsIgnored) {
    for (double stored : {8.5, 30.0, 9.0, 28.0}) {
        test::TempDir dir;
        Defaults defaults(dir / "defaults.json");
        defaults.set("textSize", stored);
        TextSize size(defaults);
        EXPECT_EQ(size.points(), stored >= 9 && stored <= 28 ? stored : 13) << stored;
    }
}
