#include "window/qt/frm_tuner.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <algorithm>
#include <utility>
#include <vector>

#include "guide/select_string.h"
#include "guide/string_catalogue.h"
#include "window/qt/system_look.h"
#include "window/twips.h"
#include "window/layout.h"
#include "window/qt/staff_picture.h"
#include "window/qt/tip_accessible.h"

namespace window::qt {
namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The one place where the layout's twips become pixels.
QRect ToPixels(const layout::Box& box) {
    using window::TwipsToPixels;
    return {TwipsToPixels(box.left), TwipsToPixels(box.top), TwipsToPixels(box.width), TwipsToPixels(box.height)};
}

QFont ToQFont(const layout::Font& font) { return LayoutFont(font.face, font.points, font.italic); }

void Place(QWidget* control, const layout::Control& spec) {
    control->setObjectName(ToQString(spec.name));
    control->setGeometry(ToPixels(spec.box));
}

void SetTextColour(QWidget* control, SystemColour colour) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, SystemColourValue(colour));
    control->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const layout::Control& spec, const layout::Font& font) {
    auto* label = new QLabel(parent);
    Place(label, spec);
    label->setFont(ToQFont(font));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    SetTextColour(label, SystemColour::Highlight);
    return label;
}

QLabel* MakeTip(QWidget* parent, const layout::Control& spec, const layout::Font& font) {
    QLabel* label = MakeLabel(parent, spec, font);
    MarkAsTip(label);
    label->setWordWrap(true);
    return label;
}

// A screen reader hears a tip change as a change of the label's text.
void ReplaceAnnounced(QLabel* label, std::string_view text) {
    const QString old = label->text();
    label->setText(ToQString(text));
    QAccessibleTextUpdateEvent event(label, 0, old, label->text());
    QAccessible::updateAccessibility(&event);
}

}  // namespace

frmTuner::frmTuner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmTuner"));
    setWindowTitle(ToQString(layout::kTitle));
    resize(window::TwipsToPixels(layout::kClientWidth), window::TwipsToPixels(layout::kClientHeight));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SystemColourValue(SystemColour::HighlightText));
    setPalette(palette);
    setAutoFillBackground(true);

    for (const auto& row : guide::StringCatalogue()) {
        auto* button = new QPushButton(ToQString(row.caption), this);
        Place(button, layout::kStringButtons[static_cast<std::size_t>(row.number - 1)]);
        button->setFont(ToQFont(layout::kButtonFont));
        button->setAutoDefault(false);
        button->installEventFilter(this);
        stringButtons_[static_cast<std::size_t>(row.number - 1)] = button;
        connect(button, &QPushButton::clicked, this, [this, n = row.number] { guide::SelectString(n, *this); });
    }

    // The second tip lies under the first where their boxes overlap, so its
    // opaque background never hides a line of the first.
    lbltip2_ = MakeTip(this, layout::kTip2, layout::kTip2Font);
    lbltip2_->setAutoFillBackground(true);
    QPalette tip2Palette = lbltip2_->palette();
    tip2Palette.setColor(QPalette::Window, SystemColourValue(SystemColour::HighlightText));
    lbltip2_->setPalette(tip2Palette);

    lbltip_ = MakeTip(this, layout::kTip, layout::kTipFont);

    picture1_ = new QLabel(this);
    Place(picture1_, layout::kStaff);
    picture1_->setPixmap(StaffPicture());
    picture1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture1_->setFocusPolicy(Qt::NoFocus);

    for (std::size_t i = 0; i < fretLabels_.size(); ++i) {
        fretLabels_[i] = MakeLabel(picture1_, layout::kFretLabels[i], layout::kFretFont);
    }

    // The view the window starts with.
    const guide::GuideView initial;
    for (guide::StringNumber line = 1; line <= guide::kStringCount; ++line) {
        SetMarkText(line, initial.mark(line).text);
        SetMarkVisible(line, initial.mark(line).visible);
    }
    lbltip_->setText(ToQString(initial.tip1));
    lbltip2_->setText(ToQString(initial.tip2));

    ChainFocus();
}

// Tab follows the layout's focus indexes through the controls that take the
// focus; the first of them has it when the window opens.
void frmTuner::ChainFocus() {
    std::vector<std::pair<int, QWidget*>> chain;
    for (std::size_t i = 0; i < stringButtons_.size(); ++i) {
        chain.emplace_back(layout::kStringButtons[i].focusIndex, stringButtons_[i]);
        chain.emplace_back(layout::kFretLabels[i].focusIndex, fretLabels_[i]);
    }
    chain.emplace_back(layout::kTip.focusIndex, lbltip_);
    chain.emplace_back(layout::kStaff.focusIndex, picture1_);
    chain.emplace_back(layout::kTip2.focusIndex, lbltip2_);
    std::sort(chain.begin(), chain.end());
    std::erase_if(chain, [](const auto& entry) { return entry.second->focusPolicy() == Qt::NoFocus; });

    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1].second, chain[i].second);
    if (!chain.empty()) chain.front().second->setFocus();
}

// A focused push button is clicked by Enter as well as by Space, as users of
// the platform this window was designed for expect. Qt leaves Enter to
// dialogs' default buttons, whose look these buttons do not have.
bool frmTuner::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat()) static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmTuner::SetMarkVisible(guide::StringNumber line, bool visible) {
    fretLabels_[static_cast<std::size_t>(line - 1)]->setVisible(visible);
}

void frmTuner::SetMarkText(guide::StringNumber line, std::string_view text) {
    fretLabels_[static_cast<std::size_t>(line - 1)]->setText(ToQString(text));
}

void frmTuner::SetTip1(std::string_view text) { ReplaceAnnounced(lbltip_, text); }

void frmTuner::SetTip2(std::string_view text) { ReplaceAnnounced(lbltip2_, text); }

}  // namespace window::qt
