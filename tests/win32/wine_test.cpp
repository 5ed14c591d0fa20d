// The Windows program under Wine, as a Windows user meets it: installed by its
// installer, silently, into a fresh Wine prefix; started in the test X server;
// clicked and typed at with xdotool; its window read back pixel by pixel; its
// sound recorded from the PulseAudio null sink, where Wine plays; then
// uninstalled. Run by scripts/test-windows.sh under scripts/with-test-services.sh.
//
// Set by CTest: FRETLOOM_WINE_INSTALLER (the installer to run),
// FRETLOOM_WINE_PROGRAM (the program it holds), FRETLOOM_WINE_DPI (the
// display's dots per inch in the prefix: 96, or 144 for 150 % scaling) and
// FRETLOOM_WINE_OTHER_INSTALLER and FRETLOOM_WINE_OTHER_PROGRAM (the installer
// for the other processor, run over this one's install, and its program).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/personality.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "guide/guide_view.h"
#include "guide/string_catalogue.h"
#include "support/expected_steps.h"
#include "support/harness.h"
#include "support/hostile_files.h"
#include "support/run_program.h"
#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "support/time_scale.h"
#include "support/tuner_app.h"
#include "window/layout.h"
#include "window/twips.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// The suite is written in the shared harness's terms throughout.
using namespace testing_support;

// wine64 hands a 32-bit program to Wine's 32-bit loader by itself; the `wine`
// wrapper would try the 32-bit loader even for 64-bit programs.
constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWine32 = "/usr/lib/wine/wine";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";
// Wine's own tools by their full path: a bare name ("wineboot") is not found
// by the loader, which then hands it to start.exe to look up through the
// shell. On a prefix still being made, that look-up now and then fails
// ("ShellExecuteEx failed: Internal error") and nothing runs.
constexpr const char* kWineBoot = "C:\\windows\\system32\\wineboot.exe";
constexpr const char* kReg = "C:\\windows\\system32\\reg.exe";
constexpr const char* kInstalledProgram = "C:\\Program Files\\Fretloom\\Fretloom Tuner.exe";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FretloomTuner";
constexpr const char* kChosenFolder = "C:\\Chosen";

bool Is32Bit(const fs::path& built) { return built.string().find("i686") != std::string::npos; }

// The loader for a 32-bit program (its installer, its uninstaller) is Wine's
// 32-bit one: the process it starts is the program's own, whose end and exit
// code the test waits for. wine64 would hand it to a new process and end.
const char* LoaderFor(const fs::path& built) { return Is32Bit(built) ? kWine32 : kWine; }

// Some kernels are set to run no 32-bit code (ia32_emulation=off).
bool Runs32BitCode() { return testing_support::RunProgram({kWine32, "--version"}) == 0; }

const std::vector<double>& kPitches = testing_support::kStringPitches;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

using testing_support::RunProgram;
using testing_support::Shell;
using testing_support::Spawn;

// Wine answers more slowly than a native program.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    return testing_support::Eventually(done, limit);
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything Wine runs for `prefix`.
std::vector<pid_t> ProcessesUsing(const fs::path& prefix) {
    return testing_support::ProcessesWithEnvironment("WINEPREFIX=" + prefix.string());
}
// One run's Wine: a fresh prefix in a temporary folder, the display's DPI set,
// the installer run silently. Everything Wine started is stopped at the end.
class WineRun : public ::testing::Environment {
public:
    void SetUp() override {
        installer_ = Env("FRETLOOM_WINE_INSTALLER");
        program_ = Env("FRETLOOM_WINE_PROGRAM");
        otherInstaller_ = Env("FRETLOOM_WINE_OTHER_INSTALLER");
        otherProgram_ = Env("FRETLOOM_WINE_OTHER_PROGRAM");
        dpi_ = std::atoi(Env("FRETLOOM_WINE_DPI").c_str());
        if (dpi_ <= 0) dpi_ = 96;
        // Wine maps some things at fixed addresses as a process starts. With
        // the kernel placing the rest at random, now and then (2 starts in
        // 15,000 here) one finds such an address taken and ends at once with
        // status 1 ("failed to map the shared user data", an error that
        // WINEDEBUG=-all keeps quiet): a tuner that never showed its window, a
        // probe that read nothing. Every process started from here on
        // inherits a fixed layout.
        if (const int current = ::personality(0xffffffff); current != -1) {
            ::personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE);
        }

        // A 32-bit program needs the kernel to run 32-bit code, which some
        // machines switch off (ia32_emulation=off).
        if (Is32Bit(program_) && !Runs32BitCode()) {
            skipReason_ = "this kernel runs no 32-bit programs (ia32_emulation off), so Wine cannot run "
                          "the 32-bit installer or the i686 program";
            return;
        }

        char folder[] = "/tmp/fretloom-wine.XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        root_ = folder;
        ::setenv("WINEARCH", "win64", 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No offer to download Mono or Gecko while the prefix is made.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        booted_ = MakeFreshPrefix(Prefix());
        ::setenv("WINEPREFIX", Prefix().c_str(), 1);
        if (dpi_ != 96) {
            const std::string dpi = std::to_string(dpi_);
            RunProgram({kWine, kReg, "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                 dpi, "/f"});
            RunProgram({kWine, kReg, "add", "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
                 "/v", "LogPixels", "/t", "REG_DWORD", "/d", dpi, "/f"});
            RunProgram({kWineServer, "-w"});
        }
        // A folder of the user's choice, which the installer must not take.
        installStatus_ = RunProgram({LoaderFor(program_), installer_, "/S", std::string("/D=") + kChosenFolder});
        RunProgram({kWineServer, "-w"});
    }

    // A fresh prefix at `prefix`: a copy of one booted once for this Wine
    // (in FRETLOOM_WINE_TEMPLATE, made here if it is not there yet), which
    // is what booting gives, in a second or two instead of half a minute.
    // Without a template folder each run boots its own.
    static bool MakeFreshPrefix(const fs::path& prefix) {
        const std::string templates = Env("FRETLOOM_WINE_TEMPLATE");
        if (templates.empty()) return Boot(prefix);
        std::string version = Shell(std::string(kWine) + " --version");
        std::erase_if(version, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '.'; });
        const fs::path booted = fs::path(templates) / ("win64-" + version);
        std::error_code error;
        fs::create_directories(templates, error);
        // One booting at a time; the others wait for its prefix.
        const int lock = ::open((fs::path(templates) / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock < 0) return Boot(prefix);
        ::flock(lock, LOCK_EX);
        if (!fs::exists(booted / "system.reg")) {
            const fs::path making = fs::path(templates) / "making";
            fs::remove_all(making, error);
            if (Boot(making)) fs::rename(making, booted, error);
        }
        bool copied = fs::exists(booted / "system.reg");
        if (copied) {
            fs::copy(booted, prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
            copied = !error;
        }
        ::close(lock);
        return copied;
    }

    // Boots a new prefix at `prefix` and waits until Wine has written it all.
    static bool Boot(const fs::path& prefix) {
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
        const bool booted = RunProgram({kWine, kWineBoot, "--init"}) == 0;
        RunProgram({kWineServer, "-w"});
        return booted;
    }

    void TearDown() override {
        if (root_.empty()) return;
        RunProgram({kWineServer, "-k"});
        RunProgram({kWineServer, "-w"});
        // The server is gone before the last of its processes have ended.
        Eventually([&] { return ProcessesUsing(Prefix()).empty(); }, 10000ms);
        fs::remove_all(root_);
    }

    const std::string& skipReason() const { return skipReason_; }
    const std::string& installer() const { return installer_; }
    const std::string& otherInstaller() const { return otherInstaller_; }
    const fs::path& otherProgram() const { return otherProgram_; }
    bool booted() const { return booted_; }
    int installStatus() const { return installStatus_; }
    int dpi() const { return dpi_; }
    const fs::path& program() const { return program_; }
    const fs::path& Root() const { return root_; }
    fs::path Prefix() const { return root_ / "prefix"; }
    fs::path DriveC() const { return root_ / "prefix" / "drive_c"; }
    fs::path InstallFolder() const { return DriveC() / "Program Files" / "Fretloom"; }
    fs::path StartMenuShortcut() const {
        return DriveC() / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Fretloom Tuner.lnk";
    }
    // The installer's registry view: a 32-bit one writes under WOW6432Node.
    std::string UninstallKey() const { return UninstallKeyOf(program_); }
    static std::string UninstallKeyOf(const fs::path& program) {
        const bool is32Bit = program.string().find("i686") != std::string::npos;
        return std::string("HKLM\\") + (is32Bit ? "Software\\WOW6432Node\\" + std::string(kUninstallKey).substr(9)
                                                : std::string(kUninstallKey));
    }

private:
    fs::path root_;
    std::string installer_;
    fs::path program_;
    std::string otherInstaller_;
    fs::path otherProgram_;
    int dpi_ = 96;
    std::string skipReason_;
    bool booted_ = false;
    int installStatus_ = -1;
};

WineRun* g_wine = nullptr;

// Pixels at the prefix's DPI, as the program turns twips into pixels.
int Px(double twips) { return window::TwipsToPixels(twips, g_wine->dpi()); }
double Scale() { return g_wine->dpi() / 96.0; }

using testing_support::Box;

Box ToBox(const window::layout::Box& b) { return {Px(b.left), Px(b.top), Px(b.left + b.width) - Px(b.left), Px(b.top + b.height) - Px(b.top)}; }

const window::layout::Box& StaffBox() { return window::layout::Showing(window::layout::Shows::Staff).box; }

// The top row of a staff line in the window, the staff scaled with the layout.
int StaffLineY(int line) {
    return Px(StaffBox().top) +
           static_cast<int>(std::lround(testing_support::kStaffLineTops[static_cast<std::size_t>(line - 1)] * Scale()));
}

// The installed program, started by Wine; killed when this goes if it has not
// ended by itself. `built` is the program that was installed.
std::unique_ptr<TunerProcess> StartTuner(const std::string& program = kInstalledProgram,
                                         const fs::path& built = g_wine->program()) {
    return std::make_unique<TunerProcess>(TunerProcess::Command{{LoaderFor(built), program}});
}

// How long each test tone lasts.
constexpr double kToneSeconds = 2.0;

// Test tones in place of the installed ones: string n's is a sine of
// kPitches[n - 1], easy to tell apart at the sink.
void WriteTestTones(const fs::path& folder, double seconds) { testing_support::ReplaceStringTones(folder, seconds); }

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_wine->skipReason().empty()) GTEST_SKIP() << g_wine->skipReason();
        ASSERT_TRUE(g_wine->booted()) << "wineboot failed";
        ASSERT_EQ(g_wine->installStatus(), 0) << "the installer failed";
    }
};

// ---- The installer ---------------------------------------------------------

using Installer = WineTest;

TEST_F(Installer, PutsTheProgramAndTheGeneratedTonesWhereTheProgramLooks) {
    const fs::path folder = g_wine->InstallFolder();
    EXPECT_EQ(Bytes(folder / "Fretloom Tuner.exe"), Bytes(g_wine->program()));
    for (const auto& row : guide::StringCatalogue()) {
        const fs::path generated = fs::path(FRETLOOM_GENERATED_TONE_DIR) / row.toneFile;
        ASSERT_TRUE(fs::exists(generated)) << generated;
        EXPECT_EQ(Bytes(folder / row.toneFile), Bytes(generated)) << row.toneFile;
    }
    EXPECT_TRUE(fs::exists(folder / "Uninstall.exe"));
    EXPECT_TRUE(fs::exists(g_wine->StartMenuShortcut()));
    std::vector<std::string> installed;
    for (const auto& entry : fs::directory_iterator(folder)) installed.push_back(entry.path().filename());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"A.wav", "B2.wav", "D.wav", "E.wav", "E3.wav", "Fretloom Tuner.exe",
                                                   "G2.wav", "Uninstall.exe"}));
}

TEST_F(Installer, IgnoresAFolderAskedForAndInstallsWhereTheProgramPlaysFrom) {
    EXPECT_FALSE(fs::exists(g_wine->DriveC() / "Chosen"));
    EXPECT_TRUE(fs::exists(g_wine->InstallFolder() / "Fretloom Tuner.exe"));
}

// The values of a registry key as `reg query` lists them, with Unix line
// ends; "" if there is no such key.
std::string RegistryValues(const std::string& key) {
    std::string values = Shell(std::string(kWine) + " '" + kReg + "' query '" + key + "' 2>/dev/null");
    std::erase(values, '\r');
    return values.find("HKEY_") != std::string::npos ? values : "";
}

// The installers' uninstall entry in the 64-bit and in the 32-bit registry view.
const std::vector<std::string>& UninstallKeys() {
    static const std::vector<std::string> keys{WineRun::UninstallKeyOf("x86_64"), WineRun::UninstallKeyOf("i686")};
    return keys;
}

// Exactly one entry, in the view of the installer of `program`, naming the
// uninstaller in the program's folder.
void ExpectOneEntryFor(const fs::path& program) {
    for (const std::string& key : UninstallKeys()) {
        const std::string values = RegistryValues(key);
        if (key == WineRun::UninstallKeyOf(program)) {
            EXPECT_NE(values.find("UninstallString    REG_SZ    \"C:\\Program Files\\Fretloom\\Uninstall.exe\""),
                      std::string::npos) << key << ": " << values;
        } else {
            EXPECT_EQ(values, "") << "a second entry, in the other registry view";
        }
    }
}

std::uintmax_t FolderBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
    return bytes;
}

TEST_F(Installer, RegistersItsUninstallerInAddRemovePrograms) {
    const std::string values = RegistryValues(g_wine->UninstallKey());
    EXPECT_NE(values.find("DisplayName    REG_SZ    Fretloom Tuner\n"), std::string::npos) << values;
    EXPECT_NE(values.find("DisplayVersion    REG_SZ    " FRETLOOM_RELEASE "\n"), std::string::npos) << values;
    EXPECT_NE(values.find("Publisher    REG_SZ    Fretloom\n"), std::string::npos) << values;
    EXPECT_NE(values.find("DisplayIcon    REG_SZ    \"C:\\Program Files\\Fretloom\\Fretloom Tuner.exe\",0\n"),
              std::string::npos)
        << values;
    // In KiB, the size of what was installed.
    const std::string size = "EstimatedSize    REG_DWORD    0x";
    const std::size_t at = values.find(size);
    ASSERT_NE(at, std::string::npos) << values;
    const auto kib = std::stoul(values.substr(at + size.size()), nullptr, 16);
    EXPECT_NEAR(static_cast<double>(kib), static_cast<double>(FolderBytes(g_wine->InstallFolder())) / 1024, 8);
    ExpectOneEntryFor(g_wine->program());
}

// ---- The installed program -------------------------------------------------

class WineTunerTest : public WineTest {
protected:
    static void SetUpTestSuite() {
        if (g_wine == nullptr || !g_wine->skipReason().empty() || !g_wine->booted()) return;
        WriteTestTones(g_wine->InstallFolder(), kToneSeconds);
        // A fresh sink passes its first sound on late.
        testing_support::WarmUpSink([] {
            const auto tuner = StartTuner();
            TunerWindow window(g_wine->dpi());
            if (window.Find(*tuner)) window.Click(1);
            std::this_thread::sleep_for(1500ms);
        });
    }

    void SetUp() override {
        WineTest::SetUp();
        if (IsSkipped()) return;
        WriteTestTones(g_wine->InstallFolder(), kToneSeconds);
        ASSERT_TRUE(recorder_.WaitUntilRecording());
    }

    // The program is ended here, and its last samples may still be draining
    // from the sink: the next test begins only once the sink is silent.
    void TearDown() override {
        tuner_.reset();
        // A skipped test played nothing.
        if (IsSkipped()) return;
        SinkRecorder quiet;
        if (!quiet.WaitUntilRecording()) return;
        EXPECT_TRUE(Eventually([&] {
            const auto samples = quiet.Snapshot();
            const std::size_t span = testing_support::Samples(300ms);
            return samples.size() > span &&
                   testing_support::IsSilent(testing_support::Slice(samples, samples.size() - span, samples.size()));
        }, 5000ms)) << "the sink never fell silent after the test";
    }

    void Start(const std::string& program = kInstalledProgram, const fs::path& built = g_wine->program()) {
        tuner_ = StartTuner(program, built);
        ASSERT_TRUE(tuner_->Running());
        ASSERT_TRUE(window_.Find(*tuner_));
    }

    std::unique_ptr<TunerProcess> tuner_;
    TunerWindow window_{g_wine->dpi()};
    SinkRecorder recorder_;
};

TEST_F(WineTunerTest, OpensWithTheLayoutsClientAreaTheStaffAndTheIntroductoryTip) {
    Start();
    // 11700 x 8655 twips: 780 x 577 pixels at 96 DPI, 1170 x 866 at 144.
    const std::pair<int, int> expected = g_wine->dpi() == 144 ? std::pair{1170, 866} : std::pair{780, 577};
    const Box geometry = window_.Geometry();
    EXPECT_EQ(std::pair(geometry.width, geometry.height), expected);
    EXPECT_TRUE(window_.LinesShown().empty());
    // Each staff line is dark across the staff, away from the letters and bars,
    // once the staff is painted: the paper between the lines turns white.
    const auto& staff = StaffBox();
    const Box paper{Px(staff.left) + static_cast<int>(100 * Scale()), StaffLineY(1) + static_cast<int>(8 * Scale()),
                    static_cast<int>(150 * Scale()), 4};
    ASSERT_TRUE(Eventually([&] { return window_.Darkest(paper) > 200; })) << "the staff was never painted";
    for (int line = 1; line <= 6; ++line) {
        const Box band{Px(staff.left) + static_cast<int>(100 * Scale()), StaffLineY(line),
                       static_cast<int>(150 * Scale()), static_cast<int>(std::ceil(2 * Scale()))};
        EXPECT_LT(window_.Darkest(band), 64) << "staff line " << line;
        const Box between{band.left, StaffLineY(line) + static_cast<int>(8 * Scale()), band.width, 4};
        EXPECT_GT(window_.Darkest(between), 200) << "below staff line " << line;
    }
    EXPECT_GT(window_.ColouredPixels(ToBox(window::layout::Showing(window::layout::Shows::Tip1).box)), 1000);
}

TEST_F(WineTunerTest, EachClickPlaysItsStringAndPutsItsFretsOnTheirStaffLines) {
    Start();
    for (int n = 1; n <= 6; ++n) {
        const std::size_t from = recorder_.RecordedSamples();
        window_.Click(n);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(n); })) << "after string " << n;
        for (int line : StepLines(n)) {
            // The digit straddles its line: the line passes behind it.
            const auto [top, bottom] = window_.ColouredRows(window_.Scaled(testing_support::FretBox(line)));
            ASSERT_GE(top, 0) << "string " << n << ", line " << line;
            EXPECT_LT(top, StaffLineY(line)) << "string " << n << ", line " << line;
            EXPECT_GT(bottom, StaffLineY(line) + 2) << "string " << n << ", line " << line;
        }
        // Each tone heard before the next click, whenever it starts: the
        // first waits on Wine opening the sound device, late on a busy machine.
        EXPECT_TRUE(recorder_.WaitUntilHeard(from, kPitches, n - 1)) << "string " << n << " was not heard";
    }
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(WineTunerTest, AClickDuringAToneCutsItOff) {
    const double seconds = testing_support::CutOffToneSeconds();
    WriteTestTones(g_wine->InstallFolder(), seconds);
    Start();
    const auto click = [this](int pitch) { window_.Click(pitch + 1); };
    EXPECT_EQ(CutOffFault(recorder_, kPitches, click, 1, 4, seconds), "");
}

// Every press is a click, also the second of a double-click: a player who
// clicks a string again quickly hears it again from its start. String 1's
// tone opens with a short mark of another pitch, so each start is heard.
// Each press waits until the one before has been heard to start, so that a
// busy machine handling two queued presses at once does not pass for one
// swallowed; the double-click time is made long enough that every press
// still falls within it.
TEST_F(WineTunerTest, EveryPressStartsTheToneAgainAlsoWithinTheDoubleClickTime) {
    constexpr double kMarkPitch = 710;  // string 6's pitch, not string 1's
    constexpr auto kDoubleClickTime = 4000ms;
    const auto setDoubleClickTime = [](const std::string& ms) {
        return RunProgram({kWine, kReg, "add", "HKCU\\Control Panel\\Mouse", "/v", "DoubleClickSpeed", "/t",
                           "REG_SZ", "/d", ms, "/f"});
    };
    ASSERT_EQ(setDoubleClickTime(std::to_string(kDoubleClickTime.count())), 0);
    struct Restore {
        std::function<int(const std::string&)> set;
        ~Restore() { set("500"); }
    } restore{setDoubleClickTime};
    // Three presses: a double-click, and one more click right after it.
    constexpr int kClicks = 3;
    const std::vector<double> heardAs{kMarkPitch, kPitches[0]};
    // The mark outlasts what a busy machine takes from a tone's start: in a
    // CI run each press's mark was heard, but one was left shorter than the
    // 75 ms that the whole recording's runs are judged by.
    testing_support::WriteSineWave(g_wine->InstallFolder() / "E3.wav", {{kMarkPitch, 0.3}, {kPitches[0], 1.5}});
    Start();
    auto pressedAt = std::chrono::steady_clock::now();
    std::size_t lastString = 0;
    for (int i = 0; i < kClicks; ++i) {
        SCOPED_TRACE("press " + std::to_string(i + 1));
        const std::size_t from = recorder_.RecordedSamples();
        const auto now = std::chrono::steady_clock::now();
        if (i > 0) {
            ASSERT_LT(now - pressedAt, kDoubleClickTime) << "the press before took too long to be heard";
        }
        pressedAt = now;
        window_.Click(1);
        // Its mark, then the string: the tone has started again and passed
        // its mark. (The string alone could be the tone before, still playing.)
        ASSERT_TRUE(recorder_.WaitUntilHeard(from, heardAs, 0, 1)) << "no mark: the press was not heard";
        lastString = recorder_.RecordedSamples();
        ASSERT_TRUE(recorder_.WaitUntilHeard(lastString, heardAs, 1, 2));
    }
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(1); }));
    // The last string heard for 0.3 s, waited for rather than slept on: in
    // a CI run its output broke up under load, and what had been recorded
    // 0.3 s later held no run of it as long as the runs are judged by.
    EXPECT_TRUE(recorder_.WaitUntilHeard(lastString, heardAs, 1, 6));
    const auto heard = ClassifyWindows(recorder_.Stop(), heardAs, 0.025);
    std::vector<int> expected;
    for (int i = 0; i < kClicks; ++i) expected.insert(expected.end(), {0, 1});
    EXPECT_EQ(Runs(heard, 3), expected) << "each press starts the tone: its mark, then the string";
}

TEST_F(WineTunerTest, SpaceAndEnterPressTheFocusedButtonAndTabMovesOn) {
    Start();
    // Each tone heard before the next key, whenever it starts: the first
    // waits on Wine opening the sound device, late on a busy machine (a CI
    // run heard none of it before Enter played the next).
    const std::size_t space = recorder_.RecordedSamples();
    window_.Keys("space");
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(1); }));
    EXPECT_TRUE(recorder_.WaitUntilHeard(space, kPitches, 0)) << "Space did not play string 1";
    const std::size_t enter = recorder_.RecordedSamples();
    window_.Keys("Tab Return");
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(2); }));
    EXPECT_TRUE(recorder_.WaitUntilHeard(enter, kPitches, 1)) << "Enter did not play string 2";
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0, 1}));
}

// The program lives in the tone folder, so without it the program runs from
// elsewhere; the folder it plays from stays the same.
TEST_F(WineTunerTest, WithoutTheToneFolderTheViewStillUpdatesInSilence) {
    const fs::path folder = g_wine->InstallFolder();
    const fs::path elsewhere = g_wine->DriveC() / "Elsewhere";
    const fs::path away = g_wine->DriveC() / "Fretloom-away";
    fs::create_directories(elsewhere);
    fs::copy_file(folder / "Fretloom Tuner.exe", elsewhere / "Fretloom Tuner.exe", fs::copy_options::overwrite_existing);
    fs::rename(folder, away);
    struct Restore {
        fs::path from, to;
        ~Restore() { fs::rename(from, to); }
    } restore{away, folder};

    Start("C:\\Elsewhere\\Fretloom Tuner.exe");
    window_.Click(3);
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(3); }));
    window_.Click(6);
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(6); }));
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(testing_support::IsSilent(recorder_.Stop()));
    EXPECT_TRUE(tuner_->Running());
    tuner_.reset();
    fs::remove_all(elsewhere);
}

// Broken and hostile tone files give silence, and the next click plays. FIFOs
// and links to devices are left out: a Windows folder cannot hold them. The
// lying headers each stand before a second of sound that Wine's own call
// would play, or hang on: only the program's header check keeps it silent.
TEST_F(WineTunerTest, ABrokenOrHostileToneFileGivesSilenceAndTheNextClickPlays) {
    std::vector<testing_support::HostileFile> hostiles;
    for (auto& hostile : testing_support::HostileFiles()) {
        if (hostile.name.find("FIFO") == std::string::npos && hostile.name.find("/dev/") == std::string::npos) {
            hostiles.push_back(std::move(hostile));
        }
    }
    for (auto& lying : testing_support::LyingWaves(testing_support::kTestRate)) {
        hostiles.push_back({"header: " + lying.name, [bytes = std::move(lying.bytes)](const fs::path& file) {
                                std::ofstream(file, std::ios::binary) << bytes;
                            }});
    }
    Start();
    const fs::path third = g_wine->InstallFolder() / "G2.wav";
    for (const auto& hostile : hostiles) {
        SCOPED_TRACE(hostile.name);
        fs::remove_all(third);
        hostile.create(third);
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.WaitUntilRecording());
        window_.Click(3);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(3); }));
        // Counted from when the frets show, the click's having been handled:
        // on a busy machine the click itself can take longer to arrive than
        // the sink takes to fall silent after it.
        const std::size_t handled = recorder.RecordedSamples();
        std::this_thread::sleep_for(Scaled(700ms));
        const std::size_t next = recorder.RecordedSamples();
        window_.Click(4);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(4); }));
        // Heard whenever it starts: Wine opens the sound device for every
        // tone, late on a busy machine (once not within 0.9 s). Heard in six
        // windows, and a little more: a busy machine's stuttering output
        // once scattered the first four so that no run was left to judge.
        EXPECT_TRUE(recorder.WaitUntilHeard(next, kPitches, 3, 6)) << "string 4 was not heard";
        std::this_thread::sleep_for(Scaled(300ms));
        const auto samples = recorder.Stop();
        // The click ends the tone of the case before, then nothing sounds.
        EXPECT_TRUE(testing_support::IsSilent(testing_support::Slice(samples, handled + Samples(Scaled(300ms)), next)));
        EXPECT_EQ(Runs(ClassifyWindows(samples, kPitches)), (std::vector<int>{3}));
        ASSERT_TRUE(tuner_->Running());
    }
    fs::remove_all(third);
}

TEST_F(WineTunerTest, ClosingTheWindowDuringAToneEndsTheProgramAtOnce) {
    Start();
    const auto clicked = std::chrono::steady_clock::now();
    window_.Click(1);
    ASSERT_TRUE(Eventually([&] { return !window_.LinesShown().empty(); }));
    // Closed while the tone sounds: once it is heard, and a little into it.
    // (A fixed half second after the click was once too soon: beside the
    // browser and PipeWire stages Wine's output had not begun the tone.)
    ASSERT_TRUE(recorder_.WaitUntilHeard(0, kPitches, 0)) << "string 1 was not heard";
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    window_.Close();
    // Without a window manager Wine waits two seconds for one to confirm that
    // a closing window is gone, for the minimal Win32 window as well; on top
    // of that, the program must not linger.
    ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 4000ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(tuner_->exitStatus()) && WEXITSTATUS(tuner_->exitStatus()) == 0);
    EXPECT_LT(took, Scaled(3000ms)) << "the program lingered after its window closed";
    std::this_thread::sleep_for(Scaled(600ms));
    // The tone (2 s long) does not outlive the program: it sounds for the
    // time from the click to the close, and at most a quarter of a second on.
    const auto samples = recorder_.Stop();
    const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(start - clicked);
    EXPECT_EQ(testing_support::OutlivedCloseFault(samples, open, Scaled(250ms)), "");
}

// ---- What a screen reader gets --------------------------------------------

// One object as the probe (accessibility_probe.cpp) prints it.
struct AccessibleObject {
    int depth = 0;
    std::string kind;  // client, window or element
    long role = 0;
    long state = 0;
    std::string name, description;
};

constexpr long kRoleClient = 0x0A, kRoleGraphic = 0x28, kRoleStaticText = 0x29, kRolePushButton = 0x2B;
constexpr long kStateInvisible = 0x8000;

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
        parts.push_back(text.substr(from, at - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The probe built for the program's processor, so the two talk as a screen
// reader and a program of the same kind would.
std::string ProbeProgram() {
    return std::string(FRETLOOM_ACCESSIBILITY_PROBE_DIR) + "/accessibility_probe-" +
           (Is32Bit(g_wine->program()) ? "i686" : "x86_64") + ".exe";
}

// The probe's output, its error output and how it ended, for when it reads
// nothing.
struct ProbeRead {
    std::vector<AccessibleObject> tree;
    std::string output;
};

ProbeRead ReadAccessibleTree() {
    ProbeRead read;
    std::vector<AccessibleObject>& tree = read.tree;
    // Wine's own error messages on, for the probe alone: they say why a
    // process of Wine's printed nothing. A probe that hangs (it did, twice,
    // on a machine busy with other stages) is ended with what it printed by
    // then, and shows as status 124, instead of holding the suite to its
    // timeout.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(Scaled(60s)).count();
    read.output = Shell("WINEDEBUG=-all,err+all timeout -k 5 " + std::to_string(limit) + " " +
                        LoaderFor(g_wine->program()) + " '" + ProbeProgram() + "' tree 2>&1; echo \"probe exit status $?\"");
    for (const std::string& line : Split(read.output, '\n')) {
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() != 6) continue;
        tree.push_back({std::stoi(fields[0]), fields[1], std::stol(fields[2]), std::stol(fields[3]), fields[4],
                        fields[5]});
    }
    return read;
}

std::string Describe(const std::vector<AccessibleObject>& tree) {
    std::string text;
    for (const auto& o : tree) {
        text += std::string(static_cast<std::size_t>(o.depth) * 2, ' ') + o.kind + " role " + std::to_string(o.role) +
                " state " + std::to_string(o.state) + " \"" + o.name + "\"\n";
    }
    return text;
}

// What the screen reader must find: the form by its title; the six buttons
// by caption; both tips by their texts, shown; Picture1 as a named graphic
// holding one text per staff line, each digit of `staff` shown with its text
// and the others hidden. (Wine's own objects for the buttons say "client"
// where Windows says "push button", so their role is not asked.)
void ExpectTree(const ProbeRead& read, std::string_view tip1, std::string_view tip2,
                const std::array<std::string_view, 6>& staff) {
    const std::vector<AccessibleObject>& tree = read.tree;
    SCOPED_TRACE(Describe(tree));
    ASSERT_FALSE(tree.empty()) << "the probe read nothing:\n" << read.output;
    EXPECT_EQ(tree[0].kind, "client");
    EXPECT_EQ(tree[0].role, kRoleClient);
    EXPECT_EQ(tree[0].name, window::layout::kForm.title);
    std::vector<std::string> buttons, tips, digits;
    std::vector<long> digitStates;
    const AccessibleObject* picture = nullptr;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const AccessibleObject& o = tree[i];
        if (o.depth == 1 && o.kind == "window" && o.role == kRolePushButton && i + 1 < tree.size()) {
            buttons.push_back(tree[i + 1].name);
        }
        if (o.depth == 1 && o.kind == "element" && o.role == kRoleStaticText) {
            tips.push_back(o.name);
            EXPECT_EQ(o.state & kStateInvisible, 0) << "tip \"" << o.name << "\" is reported hidden";
        }
        if (o.depth == 1 && o.kind == "window" && o.name == "Picture1" && i + 1 < tree.size()) {
            EXPECT_EQ(o.role, kRoleGraphic);
            picture = &tree[i + 1];
        }
        if (o.depth == 3 && o.kind == "element" && o.role == kRoleStaticText) {
            digits.push_back(o.name);
            digitStates.push_back(o.state);
        }
    }
    std::vector<std::string> captions;
    for (const auto& row : guide::StringCatalogue()) captions.emplace_back(row.caption);
    EXPECT_EQ(buttons, captions);
    EXPECT_EQ(tips, (std::vector<std::string>{std::string(tip1), std::string(tip2)}));
    ASSERT_NE(picture, nullptr) << "no window named Picture1";
    EXPECT_EQ(picture->role, kRoleGraphic);
    EXPECT_NE(picture->name.find("staff"), std::string::npos) << picture->name;
    ASSERT_EQ(digits.size(), 6u);
    for (std::size_t line = 0; line < 6; ++line) {
        SCOPED_TRACE("staff line " + std::to_string(line + 1));
        if (staff[line].empty()) {
            EXPECT_NE(digitStates[line] & kStateInvisible, 0) << "a hidden digit is reported visible";
        } else {
            EXPECT_EQ(digitStates[line] & kStateInvisible, 0);
            EXPECT_EQ(digits[line], staff[line]);
        }
    }
}

TEST_F(WineTunerTest, AScreenReaderReadsTheTipsTheStaffAndEachShownDigit) {
    Start();
    ExpectTree(ReadAccessibleTree(), guide::kIntroTip, "", {"", "", "", "", "", ""});
    for (const auto& row : guide::StringCatalogue()) {
        SCOPED_TRACE("after string " + std::to_string(row.number));
        window_.Click(row.number);
        ASSERT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(row.number); }));
        ExpectTree(ReadAccessibleTree(), row.tip1, row.tip2,
                   testing_support::kStaffAfter[static_cast<std::size_t>(row.number - 1)]);
    }
}

// After a click the new instructions are announced: the tips' objects raise
// a name change, and their names then are the new texts.
TEST_F(WineTunerTest, EachClickTellsAScreenReaderThatTheTipsChanged) {
    Start();
    const fs::path log = g_wine->Root() / "events.txt";
    const pid_t probe = Spawn({LoaderFor(g_wine->program()), ProbeProgram(), "events", "30"}, log);
    ASSERT_GT(probe, 0);
    // It listens longer than the test needs; it is stopped once heard.
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{probe};
    ASSERT_TRUE(Eventually([&] { return Bytes(log).find("ready\n") != std::string::npos; }, 10000ms))
        << "the probe never listened";
    for (int n : {3, 6, 6}) {
        SCOPED_TRACE("string " + std::to_string(n));
        const std::size_t before = Bytes(log).size();
        window_.Click(n);
        const auto& row = guide::StringCatalogue()[static_cast<std::size_t>(n - 1)];
        const std::string tip1 = "namechange\t7\t" + std::string(row.tip1) + "\n";
        const std::string tip2 = "namechange\t9\t" + std::string(row.tip2) + "\n";
        EXPECT_TRUE(Eventually([&] {
            const std::string seen = Bytes(log).substr(before);
            return seen.find(tip1) != std::string::npos && seen.find(tip2) != std::string::npos;
        }, 5000ms)) << Bytes(log).substr(before);
    }
}

// Either installer run over an install by the other, and then this one again:
// a switch between 32 and 64 bits, and back, which is also what an upgrade
// does. Each time one entry, in the running installer's view, and a program
// that plays.
TEST_F(WineTunerTest, EitherInstallerOverTheOtherLeavesOneEntryAndAWorkingProgram) {
    std::vector<std::pair<std::string, fs::path>> runs{{g_wine->otherInstaller(), g_wine->otherProgram()},
                                                       {g_wine->installer(), g_wine->program()}};
    if (Is32Bit(g_wine->otherProgram()) && !Runs32BitCode()) {
        GTEST_SKIP() << "this kernel runs no 32-bit programs (ia32_emulation off), so the 32-bit installer "
                        "cannot be run under the 64-bit one here";
    }
    for (const auto& [installer, program] : runs) {
        SCOPED_TRACE(installer);
        ASSERT_EQ(RunProgram({LoaderFor(program), installer, "/S"}), 0);
        RunProgram({kWineServer, "-w"});
        EXPECT_EQ(Bytes(g_wine->InstallFolder() / "Fretloom Tuner.exe"), Bytes(program));
        ExpectOneEntryFor(program);
        WriteTestTones(g_wine->InstallFolder(), kToneSeconds);
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.WaitUntilRecording());
        Start(kInstalledProgram, program);
        window_.Click(2);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(2); }));
        std::this_thread::sleep_for(1000ms);
        EXPECT_EQ(Runs(ClassifyWindows(recorder.Stop(), kPitches)), (std::vector<int>{1}));
        window_.Close();
        ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 5000ms));
    }
}

// ---- Uninstalling, last ----------------------------------------------------

using Uninstaller = WineTest;

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// A running tuner holds its program file: the uninstaller changes nothing
// and says so with its exit code, seen when it runs in place (`_?=`; the
// folder it names does not matter, the tuner's is fixed). Run as Windows runs
// it, from a copy of itself, it also leaves everything as it was.
TEST_F(Uninstaller, RefusesWhileTheTunerRunsAndChangesNothing) {
    const auto tuner = StartTuner();
    TunerWindow window(g_wine->dpi());
    ASSERT_TRUE(window.Find(*tuner));
    const std::vector<std::string> files = FilesIn(g_wine->InstallFolder());
    const std::string entry = RegistryValues(g_wine->UninstallKey());
    ASSERT_NE(entry, "");
    const std::string uninstaller = "C:\\Program Files\\Fretloom\\Uninstall.exe";
    const char* loader = LoaderFor(g_wine->program());
    EXPECT_EQ(RunProgram({"/usr/bin/timeout", "120", loader, uninstaller, "/S", "_?=C:\\"}), 2);
    EXPECT_EQ(FilesIn(g_wine->InstallFolder()), files);
    EXPECT_EQ(RegistryValues(g_wine->UninstallKey()), entry);
    EXPECT_TRUE(fs::exists(g_wine->StartMenuShortcut()));

    // The copy is started before the uninstaller itself ends: once the
    // prefix runs no more processes than before, the copy has ended too.
    const std::size_t running = ProcessesUsing(g_wine->Prefix()).size();
    ASSERT_EQ(RunProgram({"/usr/bin/timeout", "120", loader, uninstaller, "/S"}), 0);
    EXPECT_TRUE(Eventually([&] { return ProcessesUsing(g_wine->Prefix()).size() <= running; }, 30000ms));
    EXPECT_EQ(FilesIn(g_wine->InstallFolder()), files);
    EXPECT_EQ(RegistryValues(g_wine->UninstallKey()), entry);
    EXPECT_TRUE(fs::exists(g_wine->StartMenuShortcut()));
    EXPECT_TRUE(tuner->Running());

    window.Close();
    ASSERT_TRUE(Eventually([&] { return !tuner->Running(); }, 5000ms));
}

TEST_F(Uninstaller, RemovesEverythingItInstalledAndTheFolder) {
    // The test tones have the installed tones' names, so the folder holds
    // exactly what was installed.
    ASSERT_EQ(RunProgram({"/usr/bin/timeout", "120", LoaderFor(g_wine->program()),
                          "C:\\Program Files\\Fretloom\\Uninstall.exe", "/S"}), 0);
    // The uninstaller works on from a copy of itself: wait for every Wine process.
    ASSERT_EQ(RunProgram({"/usr/bin/timeout", "120", kWineServer, "-w"}), 0);
    EXPECT_FALSE(fs::exists(g_wine->InstallFolder()));
    EXPECT_FALSE(fs::exists(g_wine->StartMenuShortcut()));
    EXPECT_EQ(Shell(std::string(kWine) + " '" + kReg + "' query '" + g_wine->UninstallKey() +
                    "' >/dev/null 2>&1; echo $?"),
              "1\n");
}

}  // namespace

// When every test that ran was skipped, the run says so to CTest
// (SKIP_RETURN_CODE) rather than passing: a machine that cannot run 32-bit
// code has tested nothing of the 32-bit program.
constexpr int kAllSkipped = 77;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_wine = new WineRun;
    ::testing::AddGlobalTestEnvironment(g_wine);  // owned by GoogleTest
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) return kAllSkipped;
    return status;
}
