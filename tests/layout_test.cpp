// The layout table that all three windows build from: every window opens on
// the guide's initial view, and each part of the view has its one control.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "guide/guide_view.h"
#include "window/layout.h"
#include "window/twips.h"

namespace {

namespace layout = window::layout;

TEST(LayoutTable, OpensOnTheGuidesInitialView) {
    const guide::GuideView initial;
    for (guide::StringNumber line = 1; line <= guide::kStringCount; ++line) {
        SCOPED_TRACE(line);
        // Text is compared for hidden labels too, since the initial view gives them "0".
        EXPECT_EQ(layout::FretLabel(line).text, initial.mark(line).text);
        EXPECT_EQ(layout::FretLabel(line).visible, initial.mark(line).visible);
    }
    EXPECT_EQ(layout::Showing(layout::Shows::Tip1).text, initial.tip1);
    EXPECT_EQ(layout::Showing(layout::Shows::Tip2).text, initial.tip2);
    for (guide::StringNumber n = 1; n <= guide::kStringCount; ++n) {
        EXPECT_EQ(layout::StringButton(n).text, guide::LookUpString(n).caption);
    }
}

TEST(LayoutTable, FocusWalksTheButtonsFirstInStringOrder) {
    // The entries are indices into kControls, not focus indices, which is why each is looked up
    // before comparing.
    const auto order = layout::FocusOrder();
    std::set<int> seen;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const layout::Control& control = layout::kControls[order[i]];
        if (i > 0) {
            // Strictly less, so two controls sharing a focus index fail as well as two out of
            // order.
            EXPECT_LT(layout::kControls[order[i - 1]].focusIndex, control.focusIndex);
        }
        EXPECT_EQ(control.takesFocus, control.kind == layout::Kind::Button) << control.name;
        if (i < 6) {
            // Compares addresses: the first six places must be the table's own buttons for strings
            // 1 to 6.
            EXPECT_EQ(&control, &layout::StringButton(static_cast<guide::StringNumber>(i + 1)));
        }
        seen.insert(control.focusIndex);
    }
    // With the indices strictly rising, the set is as large as the table only if the focus order
    // holds as many entries as there are controls.
    EXPECT_EQ(seen.size(), layout::kControls.size());
}

// Each fret label lies inside the picture box, and a tip's box inside the form.
TEST(LayoutTable, EveryControlLiesInsideItsParent) {
    const layout::Control& picture = layout::Showing(layout::Shows::Staff);
    for (const layout::Control& control : layout::kControls) {
        SCOPED_TRACE(std::string{control.name});
        const bool inPicture = control.parent == picture.name;
        // Positions are measured from the parent's corner, so a control in the picture box is held
        // to that box's size and others to the form's client area.
        const window::Twips width = inPicture ? picture.box.width : layout::kForm.clientWidth;
        const window::Twips height = inPicture ? picture.box.height : layout::kForm.clientHeight;
        EXPECT_GE(control.box.left, 0);
        EXPECT_GE(control.box.top, 0);
        EXPECT_LE(control.box.left + control.box.width, width);
        EXPECT_LE(control.box.top + control.box.height, height);
    }
}

struct PixelCase {
    // Fractional, so that a case can land exactly on half a pixel.
    double twips;
    int dpi;
    int pixels;
};

// One conversion for every window: the nearest pixel, halves away from zero.
TEST(Twips, BecomePixelsAtTheGivenDpi) {
    // Pixels are twips times DPI over 1440: 11700 at 96 gives 780, and 2200 gives 146.67, rounded
    // to 147. At 96 DPI 7.5 twips are exactly half a pixel, so the pair with both signs pins the
    // rounding direction.
    for (const PixelCase& c : {PixelCase{11700, 96, 780}, PixelCase{8655, 96, 577}, PixelCase{2200, 96, 147},
                               PixelCase{3080, 96, 205}, PixelCase{7.5, 96, 1}, PixelCase{-7.5, 96, -1},
                               PixelCase{11700, 144, 1170}, PixelCase{2200, 144, 220}, PixelCase{495, 120, 41},
                               PixelCase{window::PointsToTwips(24), 96, 32},
                               PixelCase{window::PointsToTwips(13.5), 144, 27}}) {
        EXPECT_EQ(window::TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
    }
}

}  // namespace
