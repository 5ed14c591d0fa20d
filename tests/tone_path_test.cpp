#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/linux/tone_folder.h"
#include "tones/tone_path.h"

namespace {

const std::filesystem::path kDir{platform::kToneDirectory};

TEST(TonePath, IsTheWindowsToneFolderFollowedByTheFileName) {
    EXPECT_EQ(tones::TonePath("E3.wav"), "c:\\Program Files\\Fretloom\\E3.wav");
    EXPECT_EQ(tones::TonePath("D.wav"), "c:\\Program Files\\Fretloom\\D.wav");
}

TEST(MapTonePath, MapsTheToneFolderOntoTheBuiltInFolder) {
    struct Case {
        const char* windowsPath;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"c:\\Program Files\\Fretloom\\E3.wav", kDir / "E3.wav"},
        {"c:\\Program Files\\Fretloom\\B2.wav", kDir / "B2.wav"},
        {"c:\\Program Files\\Fretloom\\G2.wav", kDir / "G2.wav"},
        {"c:\\Program Files\\Fretloom\\D.wav", kDir / "D.wav"},
        {"c:\\Program Files\\Fretloom\\A.wav", kDir / "A.wav"},
        {"c:\\Program Files\\Fretloom\\E.wav", kDir / "E.wav"},
        // Windows compares the folder without regard to case and takes either slash.
        {"C:\\PROGRAM FILES\\FRETLOOM\\E3.wav", kDir / "E3.wav"},
        {"c:\\program files\\fretloom\\A.wav", kDir / "A.wav"},
        {"c:/Program Files/Fretloom/A.wav", kDir / "A.wav"},
        // A name in the code page comes out as UTF-8.
        {"c:\\Program Files\\Fretloom\\\xE9t\xE9.wav", kDir / "\xC3\xA9t\xC3\xA9.wav"},
        // Anything else has no place here.
        {"c:\\Program Files\\Fretloom\\", std::nullopt},
        {"c:\\Program Files\\Fretloom", std::nullopt},
        {"c:\\Program Files\\Fretloom\\sub\\E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\..\\E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\..", std::nullopt},
        {"c:\\Program Files\\Fretloom\\.", std::nullopt},
        {"c:\\Program Files\\Fretloom\\c:E3.wav", std::nullopt},
        {"d:\\Program Files\\Fretloom\\E3.wav", std::nullopt},
        {"c:\\Program Files (x86)\\Fretloom\\E3.wav", std::nullopt},
        {"E3.wav", std::nullopt},
        {"/usr/share/fretloom-tuner/E3.wav", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MapTonePath(c.windowsPath), c.expected) << c.windowsPath;
    }
}

TEST(CodePage, ConvertsBetweenUtf8AndWindows1252) {
    struct Case {
        const char* utf8;
        const char* ansi;
    };
    const Case cases[] = {
        {"c:\\Program Files\\Fretloom\\E3.wav", "c:\\Program Files\\Fretloom\\E3.wav"},
        {"caf\xC3\xA9", "caf\xE9"},        // é, shared with Latin-1
        {"\xE2\x82\xAC", "\x80"},          // €, one of the code page's own
        {"\xC5\xBD", "\x8E"},              // Ž
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ToAnsiCodePage(c.utf8), c.ansi) << c.utf8;
        EXPECT_EQ(platform::FromAnsiCodePage(c.ansi), c.utf8) << c.utf8;
    }
    // What the code page lacks, and broken UTF-8, become '?'.
    EXPECT_EQ(platform::ToAnsiCodePage("\xE6\x97\xA5.wav"), "?.wav");
    EXPECT_EQ(platform::ToAnsiCodePage("a\xFF" "b"), "a?b");
    EXPECT_EQ(platform::ToAnsiCodePage("\xC3"), "?");
}

}  // namespace
