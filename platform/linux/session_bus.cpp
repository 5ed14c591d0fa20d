#include "platform/linux/session_bus.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace platform {

void KeepSessionBusFromBeingLaunched() {
    const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return;
    // Where libdbus looks next, as a desktop session's bus is often found.
    if (const char* runtime = ::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        struct stat bus{};
        if (::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
    }
    // A transport libdbus does not know: every attempt to reach the bus fails
    // at once, which Qt takes as there being no bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace platform
