#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Starts `argv` (argv[0] a full path) with the test's environment; its
// standard output goes to `output` if one is given. The process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output = {});

// Runs `argv` to its end: its exit status, or -1 if it did not run or exit.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace testing_support
