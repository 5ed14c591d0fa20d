/*
 * Starts programs with posix_spawn; RunProgram then waits for the child, which both reaps it and
 * turns its exit status into the result.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testing_support {

pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    // These pointers lead into argv's own strings, so argv must stay unchanged until the spawn;
    // the list has to end in a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        // Opened in the child as its descriptor 1, so the test's own standard output stays as it
        // was.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int RunProgram(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv);
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
