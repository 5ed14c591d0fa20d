/*
 * Gives marked labels an accessible object with a text interface. MarkAsTip installs a factory and
 * sets a property on the label; when Qt asks for the label's interface, the factory finds the
 * property and builds a TipAccessible, which reads the label's current text on each call. Mark a
 * label before its interface is first made, because Qt caches it.
 */
#include "window/qt/tip_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace window::qt {
namespace {

// Qt reads a QLabel out through its name alone, and its AT-SPI bridge drops
// a text event from an object without a text interface: a screen reader
// would miss every new tip. A tip is read-only static text with no caret.
class TipAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TipAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    // The cast moves the pointer to the second base class, an adjustment that cannot be made once
    // it is a void pointer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        // An accessible name set on the widget wins over the tip's own text.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return tip();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The end is exclusive: 1 to 3 of "Tune" gives "un".
    QString text(int start, int end) const override { return tip().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(tip().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QString tip() const { return static_cast<const QLabel*>(widget())->text(); }
};

constexpr const char* kTipProperty = "fretloomTip";

QAccessibleInterface* TipAccessibleFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    // For an unmarked label the factory returns null, and Qt goes on to its other factories.
    if (label != nullptr && label->property(kTipProperty).toBool()) return new TipAccessible(label);
    return nullptr;
}

}  // namespace

void MarkAsTip(QLabel* label) {
    // A static initialiser runs once, so marking a second label does not install the factory
    // again.
    static const bool factoryInstalled = (QAccessible::installFactory(TipAccessibleFactory), true);
    (void)factoryInstalled;
    label->setProperty(kTipProperty, true);
}

}  // namespace window::qt
