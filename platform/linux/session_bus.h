#pragma once

namespace platform {

// libdbus, which Qt loads at start-up (accessibility, desktop settings),
// launches a session bus of its own when it finds none: it forks
// `dbus-launch --autolaunch`, whose bus daemon outlives the program. Where
// the environment names no bus and the runtime folder holds none, this tells
// libdbus that there is none, so that nothing is launched. Call before Qt
// starts.
void KeepSessionBusFromBeingLaunched();

}  // namespace platform
