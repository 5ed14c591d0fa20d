#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/linux/tone_folder.h"
#include "platform/web/tone_url.h"
#include "tones/tone_location.h"
#include "tones/tone_path.h"

namespace {

TEST(TonePath, IsTheWindowsToneFolderFollowedByTheFileName) {
    EXPECT_EQ(tones::TonePath("E3.wav"), "c:\\Program Files\\Fretloom\\E3.wav");
    EXPECT_EQ(tones::TonePath("D.wav"), "c:\\Program Files\\Fretloom\\D.wav");
}

// Where a tone path points, as Linux and the browser both find it.
TEST(ToneFileName, IsThePlainFileNameDirectlyInTheToneFolder) {
    struct Case {
        const char* ansiPath;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"c:\\Program Files\\Fretloom\\E3.wav", "E3.wav"},
        {"c:\\Program Files\\Fretloom\\B2.wav", "B2.wav"},
        {"c:\\Program Files\\Fretloom\\G2.wav", "G2.wav"},
        {"c:\\Program Files\\Fretloom\\D.wav", "D.wav"},
        {"c:\\Program Files\\Fretloom\\A.wav", "A.wav"},
        {"c:\\Program Files\\Fretloom\\E.wav", "E.wav"},
        // Windows compares the folder without regard to case and takes either
        // separator, also both in one path; the file name keeps its case.
        {"C:\\PROGRAM FILES\\FRETLOOM\\E3.wav", "E3.wav"},
        {"c:\\program files\\fretloom\\a.WAV", "a.WAV"},
        {"c:/Program Files/Fretloom/A.wav", "A.wav"},
        {"c:\\Program Files/Fretloom\\A.wav", "A.wav"},
        {"C:/PROGRAM FILES/FRETLOOM/A.wav", "A.wav"},
        // A name in the code page comes out as UTF-8; a blank stays a blank.
        {"c:\\Program Files\\Fretloom\\\xE9t\xE9.wav", "\xC3\xA9t\xC3\xA9.wav"},
        {"c:\\Program Files\\Fretloom\\\x80 1.wav", "\xE2\x82\xAC 1.wav"},
        // Anything but a plain file name directly in the folder names no tone.
        {"c:\\Program Files\\Fretloom\\", std::nullopt},
        {"c:/Program Files/Fretloom/", std::nullopt},
        {"c:\\Program Files\\Fretloom", std::nullopt},
        {"c:\\Program Files\\Fretloom\\sub\\E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\sub/E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\\\E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom//E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\..\\E3.wav", std::nullopt},
        {"c:/Program Files/Fretloom/../E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\..", std::nullopt},
        {"c:\\Program Files\\Fretloom\\.", std::nullopt},
        {"c:\\Program Files\\Fretloom\\c:E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\E3.wav:stream", std::nullopt},
        {"d:\\Program Files\\Fretloom\\E3.wav", std::nullopt},
        {"c:\\Program Files (x86)\\Fretloom\\E3.wav", std::nullopt},
        {"c:\\Program Files\\FretloomX\\E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\E3.wav\\", std::nullopt},
        {"\\\\?\\c:\\Program Files\\Fretloom\\E3.wav", std::nullopt},
        {"E3.wav", std::nullopt},
        {"/usr/share/fretloom-tuner/E3.wav", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tones::ToneFileName(c.ansiPath), c.expected) << c.ansiPath;
    }
    // A NUL inside the name would cut it short at any file call.
    using namespace std::string_view_literals;
    EXPECT_EQ(tones::ToneFileName("c:\\Program Files\\Fretloom\\E3.wav\0.txt"sv), std::nullopt);
}

// Each platform adds only its folder: Linux the one built into the program...
TEST(MapTonePath, PutsTheToneFileInTheBuiltInFolder) {
    const std::filesystem::path dir{platform::kToneDirectory};
    EXPECT_EQ(platform::MapTonePath("c:\\Program Files\\Fretloom\\E3.wav"), dir / "E3.wav");
    EXPECT_EQ(platform::MapTonePath("C:/program files/fretloom/\xE9.wav"), dir / "\xC3\xA9.wav");
    EXPECT_EQ(platform::MapTonePath("c:\\Program Files\\Fretloom\\..\\E3.wav"), std::nullopt);
    EXPECT_EQ(platform::MapTonePath("/usr/share/fretloom-tuner/E3.wav"), std::nullopt);
}

// ...and the browser "tones/" beside the page, each byte of UTF-8 that a URL
// path cannot carry as it is percent-encoded.
TEST(ToneUrl, IsTheToneFileInTheFolderBesideThePage) {
    struct Case {
        const char* ansiPath;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"c:\\Program Files\\Fretloom\\E3.wav", "tones/E3.wav"},
        {"c:/Program Files/Fretloom/A.wav", "tones/A.wav"},
        {"C:\\PROGRAM FILES\\FRETLOOM\\G2.wav", "tones/G2.wav"},
        {"c:\\Program Files\\Fretloom\\a b.wav", "tones/a%20b.wav"},
        {"c:\\Program Files\\Fretloom\\\xE9t\xE9.wav", "tones/%C3%A9t%C3%A9.wav"},
        {"c:\\Program Files\\Fretloom\\100%#?&+.wav", "tones/100%25%23%3F%26%2B.wav"},
        {"c:\\Program Files\\Fretloom\\-._~.wav", "tones/-._~.wav"},
        {"c:\\Program Files\\Fretloom\\..\\E3.wav", std::nullopt},
        {"c:\\Program Files\\Fretloom\\", std::nullopt},
        {"tones/E3.wav", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::web::ToneUrl(c.ansiPath), c.expected) << c.ansiPath;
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
