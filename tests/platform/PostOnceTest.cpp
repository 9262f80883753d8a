#include "platform/PostOnce.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/MainQueue.hpp"

namespace tarvish {
namespace {

struct Row {
    const char* name;
    PostOnce::When when;
};
const Row whens[] = {{"soon", PostOnce::When::soon}, {"beforeFrame", PostOnce::When::beforeFrame}};

TEST(PostOnce, ManyRequestsRunTheWorkOnceOnALaterTurn) {
    for (const auto& row : whens) {
        SCOPED_TRACE(row.name);
        int runs = 0;
        PostOnce once([&] { ++runs; }, row.when);
        for (int i = 0; i < 50; ++i) once.request();
        EXPECT_TRUE(once.pending());
        EXPECT_EQ(runs, 0) << "never at once";
        MainQueue::drain();
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(once.pending());
        MainQueue::drain();
        EXPECT_EQ(runs, 1) << "nothing left waiting";

        once.request();
        MainQueue::drain();
        EXPECT_EQ(runs, 2) << "a later request runs again";
    }
}

TEST(PostOnce, ARequestFromInsideTheWorkRunsOnceMore) {
    int runs = 0;
    std::unique_ptr<PostOnce> once;
    once = std::make_unique<PostOnce>([&] {
        if (++runs == 1) once->request();
    });
    once->request();
    MainQueue::drain();
    MainQueue::drain();
    EXPECT_EQ(runs, 2);
}

TEST(PostOnce, NothingRunsAfterItsOwnerDied) {
    for (const auto& row : whens) {
        SCOPED_TRACE(row.name);
        int runs = 0;
        auto owner = std::make_unique<PostOnce>([&] { ++runs; }, row.when);
        owner->request();
        owner.reset();
        MainQueue::drain();
        EXPECT_EQ(runs, 0);
    }
}

TEST(PostOnce, TheWorkMayDestroyItsOwner) {
    struct Owner {
        int* runs = nullptr;
        std::unique_ptr<Owner>* self = nullptr;
        PostOnce once{[this] {
            ++*runs;
            self->reset();  // the owner, and its PostOnce, go while the work runs
        }};
    };
    int runs = 0;
    std::unique_ptr<Owner> owner;
    owner = std::make_unique<Owner>();
    owner->runs = &runs;
    owner->self = &owner;
    owner->once.request();
    MainQueue::drain();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(owner);
}

}  // namespace
}  // namespace tarvish
