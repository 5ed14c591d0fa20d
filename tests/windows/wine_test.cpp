// The Windows program under Wine, as a Windows user meets it: installed by its
// installer, silently, into a fresh Wine prefix; started in the test X server;
// clicked and typed at with xdotool; its window read back pixel by pixel; its
// sound recorded from the PulseAudio null sink, where Wine plays; then
// uninstalled. Run by scripts/test-windows.sh under scripts/with-test-services.sh.
//
// Set by CTest: FRETLOOM_WINE_INSTALLER (the installer to run),
// FRETLOOM_WINE_PROGRAM (the program it holds) and FRETLOOM_WINE_DPI (the
// display's dots per inch in the prefix: 96, or 144 for 150 % scaling).
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros its templates would meet.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guide/string_catalogue.h"
#include "support/harness.h"
#include "support/hostile_files.h"
#include "support/sink_recorder.h"
#include "support/test_tones.h"
#include "window/layout.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ClassifyWindows;
using testing_support::Runs;
using testing_support::SinkRecorder;

// wine64 hands a 32-bit program to Wine's 32-bit loader by itself; the `wine`
// wrapper would try the 32-bit loader even for 64-bit programs.
constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWine32 = "/usr/lib/wine/wine";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";
constexpr const char* kInstalledProgram = "C:\\Program Files\\Fretloom\\Fretloom Tuner.exe";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FretloomTuner";

const std::vector<double>& kPitches = testing_support::kStringPitches;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

using testing_support::Shell;

// Wine answers more slowly than a native program.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    return testing_support::Eventually(done, limit);
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Runs a program to its end; its exit status, or -1 if it did not run or exit.
int RunProgram(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args);
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a live process has `prefix` as its Wine prefix.
bool AnyProcessUses(const fs::path& prefix) {
    const std::string mark = "WINEPREFIX=" + prefix.string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream variables(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(variables, variable, '\0')) {
            if (variable == mark) return true;
        }
    }
    return false;
}

// One run's Wine: a fresh prefix in a temporary folder, the display's DPI set,
// the installer run silently. Everything Wine started is stopped at the end.
class WineRun : public ::testing::Environment {
public:
    void SetUp() override {
        installer_ = Env("FRETLOOM_WINE_INSTALLER");
        program_ = Env("FRETLOOM_WINE_PROGRAM");
        dpi_ = std::atoi(Env("FRETLOOM_WINE_DPI").c_str());
        if (dpi_ <= 0) dpi_ = 96;
        // A 32-bit program needs the kernel to run 32-bit code, which some
        // machines switch off (ia32_emulation=off).
        const bool needs32Bit = program_.string().find("i686") != std::string::npos;
        if (needs32Bit && RunProgram({kWine32, "--version"}) != 0) {
            skipReason_ = "this kernel runs no 32-bit programs (ia32_emulation off), so Wine cannot run "
                          "the 32-bit installer or the i686 program";
            return;
        }

        char folder[] = "/tmp/fretloom-wine.XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        root_ = folder;
        ::setenv("WINEPREFIX", (root_ / "prefix").c_str(), 1);
        ::setenv("WINEARCH", "win64", 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No offer to download Mono or Gecko while the prefix is made.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        booted_ = RunProgram({kWine, "wineboot", "--init"}) == 0;
        RunProgram({kWineServer, "-w"});
        if (dpi_ != 96) {
            const std::string dpi = std::to_string(dpi_);
            RunProgram({kWine, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                 dpi, "/f"});
            RunProgram({kWine, "reg", "add", "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
                 "/v", "LogPixels", "/t", "REG_DWORD", "/d", dpi, "/f"});
            RunProgram({kWineServer, "-w"});
        }
        installStatus_ = RunProgram({kWine, installer_, "/S"});
        RunProgram({kWineServer, "-w"});
    }

    void TearDown() override {
        if (root_.empty()) return;
        RunProgram({kWineServer, "-k"});
        RunProgram({kWineServer, "-w"});
        // The server is gone before the last of its processes have ended.
        Eventually([&] { return !AnyProcessUses(root_ / "prefix"); }, 10000ms);
        fs::remove_all(root_);
    }

    const std::string& skipReason() const { return skipReason_; }
    bool booted() const { return booted_; }
    int installStatus() const { return installStatus_; }
    int dpi() const { return dpi_; }
    const fs::path& program() const { return program_; }
    fs::path DriveC() const { return root_ / "prefix" / "drive_c"; }
    fs::path InstallFolder() const { return DriveC() / "Program Files" / "Fretloom"; }
    fs::path StartMenuShortcut() const {
        return DriveC() / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Fretloom Tuner.lnk";
    }
    // The installer's registry view: a 32-bit one writes under WOW6432Node.
    std::string UninstallKey() const {
        const bool is32Bit = program_.string().find("i686") != std::string::npos;
        return std::string("HKLM\\") + (is32Bit ? "Software\\WOW6432Node\\" + std::string(kUninstallKey).substr(9)
                                                : std::string(kUninstallKey));
    }

private:
    fs::path root_;
    std::string installer_;
    fs::path program_;
    int dpi_ = 96;
    std::string skipReason_;
    bool booted_ = false;
    int installStatus_ = -1;
};

WineRun* g_wine = nullptr;

// Pixels at the prefix's DPI, as the program turns twips into pixels.
int Px(double twips) { return static_cast<int>(std::lround(twips * g_wine->dpi() / 1440.0)); }
double Scale() { return g_wine->dpi() / 96.0; }

struct Box {
    int left, top, width, height;
};

Box ToBox(const window::layout::Box& b) { return {Px(b.left), Px(b.top), Px(b.left + b.width) - Px(b.left), Px(b.top + b.height) - Px(b.top)}; }

// Where a staff line's digit is drawn: the top of its fret label, as high as
// the digit. The taller labels of lines 4 and 6 would reach the next digit.
Box FretBox(int line) {
    constexpr int kDigitHeight = 495;
    const auto& staff = window::layout::kStaff.box;
    const auto& label = window::layout::kFretLabels[static_cast<std::size_t>(line - 1)].box;
    return {Px(staff.left + label.left), Px(staff.top + label.top), Px(label.width), Px(kDigitHeight)};
}

// The top rows of the staff's six lines in the picture at 96 DPI.
constexpr int kStaffLineRows[] = {78, 107, 135, 163, 192, 220};
int StaffLineY(int line) {
    return Px(window::layout::kStaff.box.top) + static_cast<int>(std::lround(kStaffLineRows[line - 1] * Scale()));
}

// The installed program, started by Wine; killed when this goes if it has not
// ended by itself.
class WineTuner {
public:
    explicit WineTuner(const std::string& program = kInstalledProgram) : pid_(Spawn({kWine, program})) {}
    ~WineTuner() {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WineTuner(const WineTuner&) = delete;
    WineTuner& operator=(const WineTuner&) = delete;

    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    int status() const { return status_; }

private:
    pid_t pid_;
    bool exited_ = false;
    int status_ = 0;
};

// The tuner's window as the X server shows it. Wine maps the client area as
// the X window, so window coordinates are client coordinates.
class TunerWindow {
public:
    TunerWindow() : display_(XOpenDisplay(nullptr)) {}
    ~TunerWindow() {
        if (display_) XCloseDisplay(display_);
    }
    TunerWindow(const TunerWindow&) = delete;
    TunerWindow& operator=(const TunerWindow&) = delete;

    // Waits for the window to map and for the introductory tip to be painted.
    bool Find() {
        if (display_ == nullptr) return false;
        id_ = Shell("timeout 30 xdotool search --sync --onlyvisible --name '^Fretloom Guitar Tuner$' | head -n1");
        while (!id_.empty() && id_.back() == '\n') id_.pop_back();
        if (id_.empty()) return false;
        return Eventually([&] { return ColouredPixels(ToBox(window::layout::kTip.box)) > 100; }, 10000ms);
    }
    const std::string& id() const { return id_; }

    std::pair<int, int> Size() {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, std::stoul(id_), &attributes);
        return {attributes.width, attributes.height};
    }

    void Click(int n) {
        const Box b = ToBox(window::layout::kStringButtons[static_cast<std::size_t>(n - 1)].box);
        Shell("xdotool mousemove --window " + id_ + " " + std::to_string(b.left + b.width / 2) + " " +
              std::to_string(b.top + b.height / 2) + " click 1");
    }

    // `count` clicks on string n's button, `apart` from one to the next, with
    // the pointer still: two within the double-click time make a double-click.
    void ClickRepeatedly(int n, int count, std::chrono::milliseconds apart) {
        const Box b = ToBox(window::layout::kStringButtons[static_cast<std::size_t>(n - 1)].box);
        Shell("xdotool mousemove --window " + id_ + " " + std::to_string(b.left + b.width / 2) + " " +
              std::to_string(b.top + b.height / 2) + " click --repeat " + std::to_string(count) + " --delay " +
              std::to_string(apart.count()) + " 1");
    }

    void Keys(const std::string& keys) {
        Shell("xdotool windowfocus --sync " + id_ + " && sleep 0.3 && xdotool key --delay 100 " + keys);
    }

    // Pixels in `box` that are not grey: the window and the staff are greys,
    // the highlight colour of digits and tips is not.
    int ColouredPixels(const Box& box) {
        int count = 0;
        ForEachPixel(box, [&](int, int, int r, int g, int b) {
            if (std::abs(r - b) > 40 || std::abs(g - b) > 40) ++count;
        });
        return count;
    }

    // The darkest grey level in `box`.
    int Darkest(const Box& box) {
        int darkest = 255;
        ForEachPixel(box, [&](int, int, int r, int g, int b) { darkest = std::min({darkest, r, g, b}); });
        return darkest;
    }

    // The rows of `box` that hold a coloured pixel, top and bottom.
    std::optional<std::pair<int, int>> ColouredRows(const Box& box) {
        int top = -1, bottom = -1;
        ForEachPixel(box, [&](int, int y, int r, int g, int b) {
            if (std::abs(r - b) > 40 || std::abs(g - b) > 40) {
                if (top < 0) top = y;
                bottom = y;
            }
        });
        if (top < 0) return std::nullopt;
        return std::make_pair(box.top + top, box.top + bottom);
    }

    std::vector<int> LinesShown() {
        std::vector<int> lines;
        for (int line = 1; line <= 6; ++line) {
            if (ColouredPixels(FretBox(line)) > 20 * Scale() * Scale()) lines.push_back(line);
        }
        return lines;
    }

    // Asks the window to close, as its title bar's close button does.
    void Close() { testing_support::RequestClose(display_, std::stoul(id_)); }

private:
    void ForEachPixel(const Box& box, const std::function<void(int, int, int, int, int)>& visit) {
        XImage* image = XGetImage(display_, std::stoul(id_), box.left, box.top, static_cast<unsigned>(box.width),
                                  static_cast<unsigned>(box.height), AllPlanes, ZPixmap);
        if (image == nullptr) return;
        for (int y = 0; y < box.height; ++y) {
            for (int x = 0; x < box.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                visit(x, y, static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                      static_cast<int>(p & 0xFF));
            }
        }
        XDestroyImage(image);
    }

    Display* display_;
    std::string id_;
};

std::vector<int> StepLines(int n) { return n < 6 ? std::vector<int>{n, n + 1} : std::vector<int>{6}; }

// Test tones in place of the installed ones: string n's is a sine of
// kPitches[n - 1], easy to tell apart at the sink. The folder itself stays,
// since the program lives in it.
void WriteTestTones(const fs::path& folder, double seconds) {
    for (const auto& row : guide::StringCatalogue()) {
        const fs::path file = folder / row.toneFile;
        fs::remove_all(file);
        testing_support::WriteSineWave(file, {{kPitches[static_cast<std::size_t>(row.number - 1)], seconds}});
    }
}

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

TEST_F(Installer, RegistersItsUninstallerInAddRemovePrograms) {
    const std::string key = g_wine->UninstallKey();
    const std::string query = std::string(kWine) + " reg query '" + key + "' 2>/dev/null";
    const std::string values = Shell(query);
    EXPECT_NE(values.find("DisplayName    REG_SZ    Fretloom Tuner"), std::string::npos) << values;
    EXPECT_NE(values.find("UninstallString    REG_SZ    \"C:\\Program Files\\Fretloom\\Uninstall.exe\""),
              std::string::npos)
        << values;
    EXPECT_NE(values.find("DisplayVersion    REG_SZ    1.00"), std::string::npos) << values;
}

// ---- The installed program -------------------------------------------------

class WineTunerTest : public WineTest {
protected:
    static void SetUpTestSuite() {
        if (g_wine == nullptr || !g_wine->skipReason().empty() || !g_wine->booted()) return;
        WriteTestTones(g_wine->InstallFolder(), 2.0);
        // A fresh sink passes its first sound on late.
        testing_support::WarmUpSink([] {
            WineTuner tuner;
            TunerWindow window;
            if (window.Find()) window.Click(1);
            std::this_thread::sleep_for(1500ms);
        });
    }

    void SetUp() override {
        WineTest::SetUp();
        if (IsSkipped()) return;
        WriteTestTones(g_wine->InstallFolder(), 2.0);
        ASSERT_TRUE(recorder_.WaitUntilRecording());
    }

    void Start(const std::string& program = kInstalledProgram) {
        tuner_ = std::make_unique<WineTuner>(program);
        ASSERT_TRUE(tuner_->Running());
        ASSERT_TRUE(window_.Find()) << "no window";
    }

    std::unique_ptr<WineTuner> tuner_;
    TunerWindow window_;
    SinkRecorder recorder_;
};

TEST_F(WineTunerTest, OpensWithTheLayoutsClientAreaTheStaffAndTheIntroductoryTip) {
    Start();
    // 11700 x 8655 twips: 780 x 577 pixels at 96 DPI, 1170 x 866 at 144.
    const std::pair<int, int> expected = g_wine->dpi() == 144 ? std::pair{1170, 866} : std::pair{780, 577};
    EXPECT_EQ(window_.Size(), expected);
    EXPECT_TRUE(window_.LinesShown().empty());
    // Each staff line is dark across the staff, away from the letters and bars.
    const auto& staff = window::layout::kStaff.box;
    for (int line = 1; line <= 6; ++line) {
        const Box band{Px(staff.left) + static_cast<int>(100 * Scale()), StaffLineY(line),
                       static_cast<int>(150 * Scale()), static_cast<int>(std::ceil(2 * Scale()))};
        EXPECT_LT(window_.Darkest(band), 64) << "staff line " << line;
        const Box between{band.left, StaffLineY(line) + static_cast<int>(8 * Scale()), band.width, 4};
        EXPECT_GT(window_.Darkest(between), 200) << "below staff line " << line;
    }
    EXPECT_GT(window_.ColouredPixels(ToBox(window::layout::kTip.box)), 1000);
}

TEST_F(WineTunerTest, EachClickPlaysItsStringAndPutsItsFretsOnTheirStaffLines) {
    Start();
    for (int n = 1; n <= 6; ++n) {
        window_.Click(n);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(n); })) << "after string " << n;
        for (int line : StepLines(n)) {
            // The digit straddles its line: the line passes behind it.
            const auto rows = window_.ColouredRows(FretBox(line));
            ASSERT_TRUE(rows.has_value()) << "string " << n << ", line " << line;
            EXPECT_LT(rows->first, StaffLineY(line)) << "string " << n << ", line " << line;
            EXPECT_GT(rows->second, StaffLineY(line) + 2) << "string " << n << ", line " << line;
        }
        std::this_thread::sleep_for(400ms);
    }
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(Runs(ClassifyWindows(recorder_.Stop(), kPitches)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(WineTunerTest, AClickDuringAToneCutsItOff) {
    Start();
    window_.Click(2);
    ASSERT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(2); }));
    std::this_thread::sleep_for(500ms);
    const std::size_t cut = recorder_.RecordedSamples();
    window_.Click(5);
    std::this_thread::sleep_for(1500ms);
    const auto samples = recorder_.Stop();
    EXPECT_EQ(Runs(ClassifyWindows(samples, kPitches)), (std::vector<int>{1, 4}));
    // From a quarter second after the click on, only the new string sounds.
    const auto after = testing_support::Slice(samples, cut + 44100 / 4, cut + 44100);
    for (const auto& window : ClassifyWindows(after, kPitches)) EXPECT_EQ(window, 4);
}

// Every press is a click, also the second of a double-click: a player who
// clicks a string again quickly hears it again from its start. String 1's
// tone opens with a short mark of another pitch, so each start is heard.
TEST_F(WineTunerTest, EveryPressStartsTheToneAgainAlsoWithinTheDoubleClickTime) {
    constexpr double kMarkPitch = 710;  // string 6's pitch, not string 1's
    constexpr auto kApart = 350ms;      // Wine's double-click time is 500 ms
    struct Case {
        int clicks;
    };
    for (const Case& c : {Case{2}, Case{3}}) {
        SCOPED_TRACE(std::to_string(c.clicks) + " clicks");
        const fs::path tone = g_wine->InstallFolder() / "E3.wav";
        testing_support::WriteSineWave(tone, {{kMarkPitch, 0.15}, {kPitches[0], 1.5}});
        Start();
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.WaitUntilRecording());
        window_.ClickRepeatedly(1, c.clicks, kApart);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(1); }));
        std::this_thread::sleep_for(1800ms);
        const auto heard = ClassifyWindows(recorder.Stop(), {kMarkPitch, kPitches[0]}, 0.025);
        std::vector<int> expected;
        for (int i = 0; i < c.clicks; ++i) expected.insert(expected.end(), {0, 1});
        EXPECT_EQ(Runs(heard, 3), expected) << "each press starts the tone: its mark, then the string";
        window_.Close();
        ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 5000ms));
    }
}

TEST_F(WineTunerTest, SpaceAndEnterPressTheFocusedButtonAndTabMovesOn) {
    Start();
    window_.Keys("space");
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(1); }));
    std::this_thread::sleep_for(800ms);
    window_.Keys("Tab Return");
    EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(2); }));
    std::this_thread::sleep_for(800ms);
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
// and links to devices are left out: a Windows folder cannot hold them.
TEST_F(WineTunerTest, ABrokenOrHostileToneFileGivesSilenceAndTheNextClickPlays) {
    Start();
    const fs::path third = g_wine->InstallFolder() / "G2.wav";
    for (const auto& hostile : testing_support::HostileFiles()) {
        if (hostile.name.find("FIFO") != std::string::npos || hostile.name.find("/dev/") != std::string::npos) continue;
        SCOPED_TRACE(hostile.name);
        fs::remove_all(third);
        hostile.create(third);
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.WaitUntilRecording());
        const std::size_t clicked = recorder.RecordedSamples();
        window_.Click(3);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(3); }));
        std::this_thread::sleep_for(700ms);
        const std::size_t next = recorder.RecordedSamples();
        window_.Click(4);
        EXPECT_TRUE(Eventually([&] { return window_.LinesShown() == StepLines(4); }));
        std::this_thread::sleep_for(900ms);
        const auto samples = recorder.Stop();
        // The click ends the tone of the case before, then nothing sounds.
        EXPECT_TRUE(testing_support::IsSilent(testing_support::Slice(samples, clicked + 44100 * 3 / 10, next)));
        EXPECT_EQ(Runs(ClassifyWindows(samples, kPitches)), (std::vector<int>{3}));
        ASSERT_TRUE(tuner_->Running());
    }
    fs::remove_all(third);
}

TEST_F(WineTunerTest, ClosingTheWindowDuringAToneEndsTheProgramAtOnce) {
    Start();
    window_.Click(1);
    ASSERT_TRUE(Eventually([&] { return !window_.LinesShown().empty(); }));
    std::this_thread::sleep_for(500ms);
    const std::size_t closedAt = recorder_.RecordedSamples();
    const auto start = std::chrono::steady_clock::now();
    window_.Close();
    // Without a window manager Wine waits two seconds for one to confirm that
    // a closing window is gone, for the minimal Win32 window as well; on top
    // of that, the program must not linger.
    ASSERT_TRUE(Eventually([&] { return !tuner_->Running(); }, 4000ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(tuner_->status()) && WEXITSTATUS(tuner_->status()) == 0);
    EXPECT_LT(took, 3000ms) << "the program lingered after its window closed";
    std::this_thread::sleep_for(600ms);
    // The tone (2 s long) does not outlive the program.
    const auto samples = recorder_.Stop();
    EXPECT_TRUE(testing_support::IsSilent(testing_support::Slice(samples, closedAt + 44100 / 4, samples.size())));
}

// ---- Uninstalling, last ----------------------------------------------------

using Uninstaller = WineTest;

TEST_F(Uninstaller, RemovesEverythingItInstalledAndTheFolder) {
    // The test tones have the installed tones' names, so the folder holds
    // exactly what was installed.
    ASSERT_EQ(RunProgram({"/usr/bin/timeout", "120", kWine, "C:\\Program Files\\Fretloom\\Uninstall.exe", "/S"}), 0);
    // The uninstaller works on from a copy of itself: wait for every Wine process.
    ASSERT_EQ(RunProgram({"/usr/bin/timeout", "120", kWineServer, "-w"}), 0);
    EXPECT_FALSE(fs::exists(g_wine->InstallFolder()));
    EXPECT_FALSE(fs::exists(g_wine->StartMenuShortcut()));
    EXPECT_EQ(Shell(std::string(kWine) + " reg query '" + g_wine->UninstallKey() + "' >/dev/null 2>&1; echo $?"),
              "1\n");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_wine = new WineRun;
    ::testing::AddGlobalTestEnvironment(g_wine);  // owned by GoogleTest
    return RUN_ALL_TESTS();
}
