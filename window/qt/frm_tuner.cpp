#include "window/qt/frm_tuner.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRect>

#include "guide/select_string.h"
#include "window/layout.h"
#include "window/qt/staff_picture.h"
#include "window/qt/system_look.h"
#include "window/qt/tip_accessible.h"
#include "window/twips.h"

namespace window::qt {
namespace {

using layout::kControls;

// Every control's parent is made before it: the form, or a control earlier
// in the table.
constexpr bool ParentsComeFirst() {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        bool made = kControls[i].parent == layout::kForm.name;
        for (std::size_t j = 0; j < i; ++j) made = made || kControls[j].name == kControls[i].parent;
        if (!made) return false;
    }
    return true;
}
static_assert(ParentsComeFirst(), "a control's parent comes before it in the layout table");

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The one place where the layout's twips become pixels.
QRect ToPixels(const layout::Box& box) {
    return {TwipsToPixels(box.left), TwipsToPixels(box.top), TwipsToPixels(box.width), TwipsToPixels(box.height)};
}

void SetColour(QWidget* widget, QPalette::ColorRole role, layout::Colour colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, SystemColourValue(colour));
    widget->setPalette(palette);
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
    setObjectName(ToQString(layout::kForm.name));
    setWindowTitle(ToQString(layout::kForm.title));
    resize(TwipsToPixels(layout::kForm.clientWidth), TwipsToPixels(layout::kForm.clientHeight));
    SetColour(this, QPalette::Window, layout::kForm.background);
    setAutoFillBackground(true);

    for (const layout::Control& control : kControls) controls_[layout::IndexOf(control)] = MakeControl(control);
    StackOpaqueLabelsUnderneath();
    ChainFocus();
}

QWidget* frmTuner::MakeControl(const layout::Control& control) {
    QWidget* parent = ParentOf(control);
    QWidget* widget = nullptr;
    switch (control.kind) {
    case layout::Kind::Button: {
        auto* button = new QPushButton(ToQString(control.text), parent);
        button->setAutoDefault(false);
        button->installEventFilter(this);
        connect(button, &QPushButton::clicked, this, [this, n = control.string] { guide::SelectString(n, *this); });
        widget = button;
        break;
    }
    case layout::Kind::Picture: {
        // Drawn at its natural size from the top-left, clipped by the box.
        auto* picture = new QLabel(parent);
        picture->setPixmap(StaffPicture());
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = picture;
        break;
    }
    case layout::Kind::Label: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(control.wraps);
        SetColour(label, QPalette::WindowText, control.colour);
        if (control.opaque) {
            label->setAutoFillBackground(true);
            SetColour(label, QPalette::Window, layout::kForm.background);
        }
        // Marked before it has a text: with a screen reader listening, the
        // first text makes the label's accessible interface, which stays.
        if (control.shows == layout::Shows::Tip1 || control.shows == layout::Shows::Tip2) MarkAsTip(label);
        label->setText(ToQString(control.text));
        widget = label;
        break;
    }
    }
    widget->setObjectName(ToQString(control.name));
    widget->setGeometry(ToPixels(control.box));
    // A picture box draws no text and has no font of its own.
    if (!control.font.face.empty()) widget->setFont(LayoutFont(control.font));
    widget->setFocusPolicy(control.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    widget->setVisible(control.visible);
    return widget;
}

QWidget* frmTuner::ParentOf(const layout::Control& control) {
    if (control.parent == layout::kForm.name) return this;
    for (const layout::Control& other : kControls) {
        if (other.name == control.parent) return controls_[layout::IndexOf(other)];
    }
    return this;  // not reached: the table names only its own controls as parents
}

QLabel* frmTuner::Label(const layout::Control& control) const {
    return static_cast<QLabel*>(controls_[layout::IndexOf(control)]);
}

// An opaque label lies beneath the transparent labels beside it, so that its
// background never hides a line of theirs where their boxes overlap. The
// first transparent one made is the lowest of them.
void frmTuner::StackOpaqueLabelsUnderneath() {
    for (const layout::Control& opaque : kControls) {
        if (opaque.kind != layout::Kind::Label || !opaque.opaque) continue;
        for (const layout::Control& other : kControls) {
            if (other.kind == layout::Kind::Label && !other.opaque && other.parent == opaque.parent) {
                controls_[layout::IndexOf(opaque)]->stackUnder(controls_[layout::IndexOf(other)]);
                break;
            }
        }
    }
}

// Tab follows the layout's focus indexes through the controls that take the
// focus; the first of them has it when the window opens.
void frmTuner::ChainFocus() {
    QWidget* first = nullptr;
    QWidget* previous = nullptr;
    for (const std::size_t i : layout::FocusOrder()) {
        if (!kControls[i].takesFocus) continue;
        if (previous != nullptr) setTabOrder(previous, controls_[i]);
        if (first == nullptr) first = controls_[i];
        previous = controls_[i];
    }
    if (first != nullptr) first->setFocus();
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
    Label(layout::FretLabel(line))->setVisible(visible);
}

void frmTuner::SetMarkText(guide::StringNumber line, std::string_view text) {
    Label(layout::FretLabel(line))->setText(ToQString(text));
}

void frmTuner::SetTip1(std::string_view text) { ReplaceAnnounced(Label(layout::Showing(layout::Shows::Tip1)), text); }

void frmTuner::SetTip2(std::string_view text) { ReplaceAnnounced(Label(layout::Showing(layout::Shows::Tip2)), text); }

}  // namespace window::qt
