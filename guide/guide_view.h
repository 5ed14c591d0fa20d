#pragma once

#include <array>
#include <string>
#include <string_view>

#include "guide/string_catalogue.h"

namespace guide {

// The text every fret label starts with, hidden.
inline constexpr std::string_view kInitialMarkText = "0";

// What one staff line shows.
struct FretMark {
    bool visible = false;
    std::string text{kInitialMarkText};

    bool operator==(const FretMark&) const = default;
};

inline constexpr std::string_view kIntroTip =
    "Click on the button to hear the concert tone and view the tab. ";

// Everything in the window that changes. The window keeps it in its controls;
// this value form serves whoever wants it without a screen.
struct GuideView {
    std::array<FretMark, kStringCount> marks{};  // marks[n - 1] is staff line n
    std::string tip1{kIntroTip};
    std::string tip2;

    FretMark& mark(StringNumber line) { return marks[static_cast<std::size_t>(line - 1)]; }
    const FretMark& mark(StringNumber line) const {
        return marks[static_cast<std::size_t>(line - 1)];
    }

    bool operator==(const GuideView&) const = default;
};

// The elementary changes a selection makes, one property each. The window
// applies them to its labels; GuideViewModel applies them to a GuideView.
class GuideDisplay {
public:
    virtual ~GuideDisplay() = default;
    virtual void SetMarkVisible(StringNumber line, bool visible) = 0;
    virtual void SetMarkText(StringNumber line, std::string_view text) = 0;
    virtual void SetTip1(std::string_view text) = 0;
    virtual void SetTip2(std::string_view text) = 0;
};

// A GuideDisplay that keeps the view as a value.
class GuideViewModel final : public GuideDisplay {
public:
    const GuideView& view() const { return view_; }

    void SetMarkVisible(StringNumber line, bool visible) override { view_.mark(line).visible = visible; }
    void SetMarkText(StringNumber line, std::string_view text) override { view_.mark(line).text = text; }
    void SetTip1(std::string_view text) override { view_.tip1 = text; }
    void SetTip2(std::string_view text) override { view_.tip2 = text; }

private:
    GuideView view_;
};

}  // namespace guide
