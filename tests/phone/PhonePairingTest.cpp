/*
 * Checks when pairing is opened and at which step, with an opener that only records the step. The
 * setting phoneOffered keeps the offer from being made twice, and show picks its step from
 * phoneLinkOn.
 */
#include "phone/PhonePairing.hpp"

#include <gtest/gtest.h>

#include "platform/Defaults.hpp"

using namespace tarvish;

TEST(PhonePairing, OfferedOnceAndOpenedAtTheRightStep) {
    MainQueue::useVirtualClock();
    auto& defaults = Defaults::shared();
    defaults.remove("phoneOffered");
    std::vector<PairingModel::Step> opened;
    PhonePairing::setOpener([&](PairingModel::Step s) { opened.push_back(s); });

    PhonePairing::offerOnce();
    MainQueue::advance(1.1);
    EXPECT_TRUE(opened.empty());
    MainQueue::advance(0.2);
    EXPECT_EQ(opened, std::vector<PairingModel::Step>{PairingModel::Step::download});
    PhonePairing::offerOnce();  // offered before: never again
    MainQueue::advance(5);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(defaults.getBool("phoneOffered"));

    opened.clear();
    for (bool on : {true, false}) {
        defaults.set("phoneLinkOn", JSONValue(on));
        PhonePairing::show();
    }
    // phoneLinkOn is still false here, so the argument alone turns download into pair.
    PhonePairing::show(true);
    EXPECT_EQ(opened, (std::vector<PairingModel::Step>{PairingModel::Step::pair, PairingModel::Step::download,
                                                       PairingModel::Step::pair}));
    defaults.remove("phoneLinkOn");
    defaults.remove("phoneOffered");
    // The opener holds a reference to opened, so it must go before the test returns.
    PhonePairing::setOpener(nullptr);
    MainQueue::useRealClock();
}
