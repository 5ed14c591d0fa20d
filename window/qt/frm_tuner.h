#pragma once

#include <QWidget>
#include <array>

#include "guide/guide_view.h"

class QLabel;
class QPushButton;

namespace window::qt {

// The tuner's one window: six string buttons, the staff with its fret labels
// and two tip lines. A click selects its string; the guide's changes land
// directly on the labels, which are the only state the window keeps.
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
    void ChainFocus();

    std::array<QPushButton*, 6> stringButtons_{};
    QLabel* picture1_ = nullptr;
    std::array<QLabel*, 6> fretLabels_{};
    QLabel* lbltip_ = nullptr;
    QLabel* lbltip2_ = nullptr;
};

}  // namespace window::qt
