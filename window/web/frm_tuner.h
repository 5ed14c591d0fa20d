#pragma once

#include <array>

#include "guide/guide_view.h"

namespace window::web {

// frmTuner in the page: the controls are the page's own elements, made from
// the layout table when the site is built (tools/web/make_page.cpp). This
// binds the buttons' clicks to the guide and the guide's changes to the labels.
class frmTuner final : public guide::GuideDisplay {
public:
    frmTuner() = default;
    frmTuner(const frmTuner&) = delete;
    frmTuner& operator=(const frmTuner&) = delete;

    // Wires every button of the layout table; from then on the page is the tuner.
    void Bind();

    void SetMarkVisible(guide::StringNumber line, bool visible) override;
    void SetMarkText(guide::StringNumber line, std::string_view text) override;
    void SetTip1(std::string_view text) override;
    void SetTip2(std::string_view text) override;

private:
    // What a button's click handler is given: the form and the button's string.
    struct StringButton {
        frmTuner* form;
        guide::StringNumber string;
    };
    std::array<StringButton, guide::kStringCount> buttons_{};
};

}  // namespace window::web
