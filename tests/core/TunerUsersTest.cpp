/*
 * Drives a TunerUsers object through sequences of open, mute and close calls and checks the count
 * and the two atomic flags after them. The flags belong to the test and are handed to the
 * constructor, so the effect of a call is read straight from them. The tuner is active while at
 * least one user is open, and muted while at least one open user asks for mute.
 */
#include "core/TunerUsers.h"

#include <gtest/gtest.h>

namespace
{
struct Step
{
    int user; // 0 or 1
    bool open;
    bool mute;
    bool expectActive;
    bool expectMute;
    int expectCount;
};

void run(const char* name, std::initializer_list<Step> steps)
{
    std::atomic<bool> active{false}, mute{false};
    TunerUsers users(active, mute);
    // The address identifies a user, not the value stored there, so both ints may be zero.
    const int keys[2]{};
    int i = 0;
    for (const auto& s : steps)
    {
        users.set(&keys[s.user], s.open, s.mute);
        EXPECT_EQ(active.load(), s.expectActive) << name << " step " << i;
        EXPECT_EQ(mute.load(), s.expectMute) << name << " step " << i;
        EXPECT_EQ(users.count(), s.expectCount) << name << " step " << i;
        ++i;
    }
}
} // namespace

TEST(TunerUsers, EachOpenTunerCountsUntilItsOwnerClosesIt)
{
    run("one window", {{0, true, true, true, true, 1},
                       {0, true, false, true, false, 1}, // mute switched off while open
                       {0, false, false, false, false, 0}});
    run("the unmuted window closes first", {{0, true, false, true, false, 1},
                                            {1, true, true, true, true, 2},
                                            {0, false, false, true, true, 1},
                                            {1, false, false, false, false, 0}});
    run("the muted window closes first", {{0, true, true, true, true, 1},
                                          {1, true, false, true, true, 2},
                                          {0, false, false, true, false, 1},
                                          {1, false, false, false, false, 0}});
    // Closing a user that is not open changes nothing: user 1 leaves the count at 1, and the
    // second close of user 0 leaves it at 0 instead of going negative.
    run("closing twice or a tuner never opened", {{0, true, true, true, true, 1},
                                                  {1, false, false, true, true, 1},
                                                  {0, false, false, false, false, 0},
                                                  {0, false, false, false, false, 0}});
}

TEST(TunerUsers, ReleaseDropsOnlyThatUser)
{
    std::atomic<bool> active{false}, mute{false};
    TunerUsers users(active, mute);
    int a = 0, b = 0;
    users.set(&a, true, true);
    users.set(&b, true, false);
    users.release(&a);
    EXPECT_TRUE(active.load());
    EXPECT_FALSE(mute.load());
    users.release(&b);
    EXPECT_FALSE(active.load());
}
