#pragma once

#include <QWidget>
#include <array>

#include "guide/guide_view.h"
#include "window/layout.h"

class QLabel;

namespace window::qt {

// The tuner's one window, built control by control from the layout table:
// six string buttons, the staff with its fret labels and two tip lines. A
// click selects its string; the guide's changes land directly on the
// labels, which are the only state the window keeps.
class frmTuner : public QWidget, public guide::GuideDisplay {
    Q_OBJECT

public:
    explicit frmTuner(QWidget* parent = nullptr);

    void SetMarkVisible(guide::StringNumber line, bool visible) override;
    void SetMarkText(guide::StringNumber line, std::string_view text) override;
    void SetTip1(std::string_view text) override;
    void SetTip2(std::string_view text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* MakeControl(const layout::Control& control);
    QWidget* ParentOf(const layout::Control& control);
    QLabel* Label(const layout::Control& control) const;
    void StackOpaqueLabelsUnderneath();
    void ChainFocus();

    // Each control of layout::kControls, at its index there.
    std::array<QWidget*, layout::kControls.size()> controls_{};
};

}  // namespace window::qt
