/*
 * Checks the string catalogue and what selecting a string does to the guide's display and sound.
 * The catalogue tests compare each row's caption, tone file, marks and tips with expected values
 * written out here. The selection tests call SelectString either on a GuideViewModel, whose
 * resulting view is then read, or on a recording display, which shows the order of the calls.
 * Sound and display recorders write to one shared log, so a tone's start can be placed among the
 * display changes.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "guide/select_string.h"
#include "guide/string_catalogue.h"
#include "platform/sound.h"
#include "support/expected_steps.h"
#include "platform/linux/tone_folder.h"

namespace {

using guide::GuideView;
using guide::GuideViewModel;
using guide::SelectString;
using guide::StringNumber;

const std::array<const char*, 6> kOrdinals{"1st", "2nd", "3rd", "4th", "5th", "6th"};

// Keeps the tests from playing anything: records what would have played.
class RecordingSound : public platform::SoundService {
public:
    explicit RecordingSound(std::vector<std::string>& log) : log_(log) {}
    void Play(const std::filesystem::path& file) override { log_.push_back("play " + file.string()); }
    void Stop() override { log_.push_back("stop"); }

private:
    // Borrowed, not owned: the log must outlive this object. Sharing it with a RecordingDisplay is
    // what puts both kinds of call in one sequence.
    std::vector<std::string>& log_;
};

// Turns each display call into one line of text, so a test can compare a whole selection with a
// plain list of strings.
class RecordingDisplay : public guide::GuideDisplay {
public:
    explicit RecordingDisplay(std::vector<std::string>& log) : log_(log) {}
    void SetMarkVisible(StringNumber line, bool visible) override {
        log_.push_back("visible " + std::to_string(line) + (visible ? " yes" : " no"));
    }
    void SetMarkText(StringNumber line, std::string_view text) override {
        log_.push_back("text " + std::to_string(line) + " " + std::string(text));
    }
    void SetTip1(std::string_view text) override { log_.push_back("tip1 " + std::string(text)); }
    void SetTip2(std::string_view text) override { log_.push_back("tip2 " + std::string(text)); }

private:
    std::vector<std::string>& log_;
};

class GuideTest : public ::testing::Test {
protected:
    // The order of these members matters. The sound keeps a reference to the log and useRecorder
    // is built from the sound, so each must be constructed before, and destroyed after, the one
    // that follows it.
    std::vector<std::string> log;
    RecordingSound sound{log};
    platform::ScopedSoundService useRecorder{sound};
};

// What a user sees: the visible marks' texts ("" for hidden) and both tips.
struct Seen {
    std::array<std::string, 6> lines;
    std::string tip1, tip2;
    bool operator==(const Seen&) const = default;
};

Seen SeenOf(const GuideView& view) {
    Seen seen{{}, view.tip1, view.tip2};
    for (StringNumber line = 1; line <= 6; ++line) {
        if (view.mark(line).visible) seen.lines[line - 1] = view.mark(line).text;
    }
    return seen;
}

using testing_support::kBothENotes;
using testing_support::kPressAlike;

TEST(StringCatalogue, HoldsTheSixStringsInNumberOrder) {
    struct Row {
        const char* caption;
        const char* toneFile;
    };
    const std::array<Row, 6> expected{{{"E : 1st String", "E3.wav"},
                                       {"B : 2nd String", "B2.wav"},
                                       {"G : 3rd String", "G2.wav"},
                                       {"D : 4th String", "D.wav"},
                                       {"A : 5th String", "A.wav"},
                                       {"E : 6th String", "E.wav"}}};
    const auto rows = guide::StringCatalogue();
    // Stops the test on a wrong size, since the loop indexes the expected rows by the catalogue's
    // own length.
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].number, static_cast<StringNumber>(i + 1));
        EXPECT_EQ(rows[i].caption, expected[i].caption);
        EXPECT_EQ(rows[i].toneFile, expected[i].toneFile);
        // Compares addresses, not contents: the lookup has to return the very row the catalogue
        // lists, not an equal copy.
        EXPECT_EQ(&guide::LookUpString(rows[i].number), &rows[i]);
    }
}

TEST(StringCatalogue, MarksShowTheStringOpenAndTheNextStringFretted) {
    for (const auto& row : guide::StringCatalogue()) {
        SCOPED_TRACE(row.number);
        const auto marks = row.marks();
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks[0].line, row.number);
        EXPECT_EQ(marks[0].fret, 0);
        // The 6th string has no next string to tune against, so its own open mark is the only one.
        if (row.number == 6) {
            EXPECT_EQ(marks.size(), 1u);
            continue;
        }
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[1].line, row.number + 1);
        // Five semitones separate neighbouring strings except B and G, which are four apart. So
        // for row 2 the 3rd string is pressed at fret 4, and for the other rows the next string is
        // pressed at fret 5.
        EXPECT_EQ(marks[1].fret, row.number == 2 ? 4 : 5);
    }
}

TEST(StringCatalogue, FirstTipNamesTheStringAndFretOfTheSecondMark) {
    for (const auto& row : guide::StringCatalogue()) {
        // Row 6 has a single mark, so marks()[1] below would be out of range for it.
        if (row.number == 6) continue;
        SCOPED_TRACE(row.number);
        const guide::Mark pressed = row.marks()[1];
        const std::string tip{row.tip1};
        const std::string strings = "To tune strings " + std::to_string(row.number) + " and " +
                                    std::to_string(pressed.line) + ", ";
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix. Row 2 must begin with "To tune strings 2 and 3, ".
        EXPECT_EQ(tip.rfind(strings, 0), 0u) << tip;
        EXPECT_NE(tip.find(std::string("to the ") + kOrdinals[pressed.line - 1] + " string"), std::string::npos);
        // Ties the wording to the mark's fret, so changing one in the catalogue without the other
        // fails here.
        const std::string fret = pressed.fret == 5 ? "on the fifth fret (where the dot is)."
                                                   : "on the fourth fret (before the dot).";
        EXPECT_NE(tip.find(fret), std::string::npos) << tip;
        EXPECT_EQ(row.tip2, kPressAlike);
    }
}

// Every tip line word for word, as the player reads it.
TEST(StringCatalogue, EveryTipSaysExactlyThis) {
    constexpr std::array<std::string_view, 6> kFirstTips{
        "To tune strings 1 and 2, wrap a finger around the neck of the guitar to the 2nd string "
        "and press on the fifth fret (where the dot is).",
        "To tune strings 2 and 3, wrap a finger around the neck of the guitar to the 3rd string "
        "and press on the fourth fret (before the dot).",
        "To tune strings 3 and 4, wrap a finger around the neck of the guitar to the 4th string "
        "and press on the fifth fret (where the dot is).",
        "To tune strings 4 and 5, wrap a finger around the neck of the guitar to the 5th string "
        "and press on the fifth fret (where the dot is).",
        "To tune strings 5 and 6, wrap a finger around the neck of the guitar to the 6th string "
        "and press on the fifth fret (where the dot is).",
        "To double check the tuning of the 6th string, make a pincer shape with your strumming "
        "hand and play strings 1 and 6 together.",
    };
    for (const auto& row : guide::StringCatalogue()) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.tip1, kFirstTips[static_cast<std::size_t>(row.number - 1)]);
        EXPECT_EQ(row.tip2, row.number == 6 ? kBothENotes : kPressAlike);
    }
}

TEST(GuideViewTest, StartsWithAnEmptyStaffAndTheIntroductoryTip) {
    const GuideView view;
    for (StringNumber line = 1; line <= 6; ++line) {
        EXPECT_FALSE(view.mark(line).visible);
        // A hidden mark still carries the text "0"; emptiness on the staff comes from visibility
        // alone.
        EXPECT_EQ(view.mark(line).text, "0");
    }
    EXPECT_EQ(view.tip1, "Click on the button to hear the concert tone and view the tab. ");
    EXPECT_EQ(view.tip2, "");
}

TEST_F(GuideTest, EachStringShowsItsTuningStep) {
    for (StringNumber n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        GuideViewModel model;
        SelectString(n, model);
        const Seen seen = SeenOf(model.view());
        // Both indices are zero-based while strings and lines count from 1, hence n - 1 here and
        // line + 1 in the message. A hidden line is compared as "".
        for (int line = 0; line < 6; ++line) EXPECT_EQ(seen.lines[line], testing_support::kStaffAfter[n - 1][line]) << "line " << line + 1;
        EXPECT_EQ(seen.tip1, guide::LookUpString(n).tip1);
        EXPECT_EQ(seen.tip2, n == 6 ? kBothENotes : kPressAlike);
    }
}

// Pins the exact sequence of calls. Lines that are hidden get a visibility call but no text call,
// and a shown line is made visible before its text is set.
TEST_F(GuideTest, StartsTheToneFirstThenSetsLinesOneToSixThenBothTips) {
    RecordingDisplay display{log};
    SelectString(3, display);
    const std::string tone = (std::filesystem::path(platform::kToneDirectory) / "G2.wav").string();
    const std::vector<std::string> expected{
        "play " + tone,
        "visible 1 no",
        "visible 2 no",
        "visible 3 yes",
        "text 3 0",
        "visible 4 yes",
        "text 4 5",
        "visible 5 no",
        "visible 6 no",
        "tip1 " + std::string(guide::LookUpString(3).tip1),
        "tip2 " + std::string(kPressAlike),
    };
    EXPECT_EQ(log, expected);
}

TEST_F(GuideTest, EveryStringPlaysItsOwnToneFile) {
    for (const auto& row : guide::StringCatalogue()) {
        // Clears the previous row's calls, so that front() below is the first call made for this
        // row.
        log.clear();
        GuideViewModel model;
        SelectString(row.number, model);
        // Must stop the test when nothing was logged, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "play " + (std::filesystem::path(platform::kToneDirectory) / row.toneFile).string());
    }
}

// Tries all 36 ordered pairs, including the same string twice. A model that has already shown one
// step must look the same as a fresh one after the second selection. The comparison goes through
// SeenOf because the texts of hidden lines may differ.
TEST_F(GuideTest, OutcomeDependsOnlyOnTheLastSelection) {
    for (StringNumber first = 1; first <= 6; ++first) {
        for (StringNumber second = 1; second <= 6; ++second) {
            SCOPED_TRACE(testing::Message() << first << " then " << second);
            GuideViewModel fresh, used;
            SelectString(second, fresh);
            SelectString(first, used);
            SelectString(second, used);
            EXPECT_EQ(SeenOf(used.view()), SeenOf(fresh.view()));
        }
    }
}

TEST_F(GuideTest, HiddenLineKeepsItsOldText) {
    GuideViewModel model;
    SelectString(2, model);
    SelectString(6, model);
    EXPECT_FALSE(model.view().mark(3).visible);
    EXPECT_EQ(model.view().mark(3).text, "4");

    SelectString(3, model);
    EXPECT_TRUE(model.view().mark(3).visible);
    EXPECT_EQ(model.view().mark(3).text, "0");
    EXPECT_EQ(model.view().mark(4).text, "5");
}

}  // namespace
