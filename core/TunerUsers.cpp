/*
 * Keeps one entry per open tuner, found by pointer, so opening twice updates the entry and closing
 * an unknown user changes nothing; after each call both flags are worked out afresh from the whole
 * list.
 */
#include "core/TunerUsers.h"

#include <algorithm>

TunerUsers::TunerUsers(std::atomic<bool>& activeFlag, std::atomic<bool>& muteFlag) : active(activeFlag), mute(muteFlag)
{
}

void TunerUsers::set(const void* user, bool open, bool muteWanted)
{
    const auto it = std::find_if(users.begin(), users.end(), [user](const User& u) { return u.key == user; });
    if (!open)
    {
        if (it != users.end())
            users.erase(it);
    }
    else if (it != users.end())
        it->mute = muteWanted;
    else
        users.push_back({user, muteWanted});
    publish();
}

void TunerUsers::publish()
{
    const bool anyMute = std::any_of(users.begin(), users.end(), [](const User& u) { return u.mute; });
    active.store(!users.empty());
    mute.store(anyMute);
}
