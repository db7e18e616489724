#pragma once

#include <atomic>
#include <vector>

// The editors that have the processor's tuner open. Each open tuner is one user with its own mute
// choice: the processor feeds its pitch detector while any user is there and silences its outputs
// while any of them asks for it, so one window that closes its tuner (or itself) neither stops nor
// unmutes the tuner another window of the same processor still shows. The two flags it publishes
// are the ones the audio thread reads. Message thread only.
class TunerUsers
{
public:
    TunerUsers(std::atomic<bool>& activeFlag, std::atomic<bool>& muteFlag);

    // Records what `user` shows: its tuner open (with its mute choice) or closed.
    void set(const void* user, bool open, bool mute);
    // The user has gone (an editor being destroyed): as if it had closed its tuner.
    void release(const void* user) { set(user, false, false); }

    int count() const noexcept { return (int) users.size(); }

private:
    struct User
    {
        const void* key;
        bool mute;
    };

    void publish();

    std::vector<User> users;
    std::atomic<bool>& active;
    std::atomic<bool>& mute;
};
