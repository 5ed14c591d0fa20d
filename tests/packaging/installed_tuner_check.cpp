// Starts an installed tuner, as a user would, in the test X server: its
// window must show and paint, a click must show the string's step and load
// the sound library installed beside the program (not the build tree's), and
// closing the window must end it cleanly. Needs scripts/with-test-services.sh.
//   installed_tuner_check PROGRAM SOUND_LIBRARY
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/tuner_app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Eventually;
using testing_support::TunerProcess;
using testing_support::TunerWindow;

fs::path program;
fs::path soundLibrary;

bool Maps(pid_t pid, const fs::path& file) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= file.string().size() &&
            line.compare(line.size() - file.string().size(), std::string::npos, file.string()) == 0) {
            return true;
        }
    }
    return false;
}

TEST(InstalledTuner, ShowsItsWindowPlaysFromItsOwnLibraryAndEndsWhenClosed) {
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    ASSERT_TRUE(fs::is_regular_file(soundLibrary)) << soundLibrary;
    TunerProcess tuner(TunerProcess::Command{{program.string()}});
    TunerWindow window;
    ASSERT_NE(window.display(), nullptr) << "no X server: run under scripts/with-test-services.sh";
    ASSERT_TRUE(window.Find(tuner));

    window.Click(2);
    EXPECT_TRUE(Eventually([&] { return window.LinesShown() == testing_support::StepLines(2); }))
        << "the click did not show string 2's step";
    EXPECT_TRUE(Eventually([&] { return Maps(tuner.pid(), soundLibrary); }))
        << "the program did not load " << soundLibrary;

    window.Close();
    ASSERT_TRUE(Eventually([&] { return !tuner.Running(); }, 5000ms)) << "the program did not end when closed";
    EXPECT_TRUE(WIFEXITED(tuner.exitStatus()) && WEXITSTATUS(tuner.exitStatus()) == 0)
        << "wait status " << tuner.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROGRAM SOUND_LIBRARY\n", argv[0]);
        return 2;
    }
    program = fs::absolute(argv[1]);
    soundLibrary = fs::weakly_canonical(fs::absolute(argv[2]));
    return RUN_ALL_TESTS();
}
