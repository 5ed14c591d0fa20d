// Writes the window as the tests expect to find it, as JSON: the form, every
// control of the layout table, and what each string's button shows and
// plays, from the string catalogue. The Python tests read this rather than
// copies of their own, so they follow the table and the catalogue.
//   describe-window WINDOW.json
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "guide/guide_view.h"
#include "guide/string_catalogue.h"
#include "tools/layout_names.h"
#include "window/layout.h"

namespace {

using tools::NameOf;
using tools::Number;

namespace layout = window::layout;

// Returns the text as a JSON string with its surrounding quotes, so callers add none: a"b comes
// out as "a\"b". Quote, backslash and newline are escaped; other bytes below 0x20 throw, which
// main turns into exit code 1. Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays
// UTF-8.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        default:
            // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would
            // be negative there and be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("a control character in a text");
            out += c;
        }
    }
    return out + "\"";
}

// A stream prints a bool as 1 or 0 by default, which JSON would read as a number.
std::string Bool(bool value) { return value ? "true" : "false"; }

// Writes one object with no comma or newline after it; Describe adds those, since only it knows
// which control is last.
void WriteControl(std::ostream& out, const layout::Control& c) {
    out << "    {\"name\": " << Quoted(c.name) << ", \"kind\": " << Quoted(NameOf(c.kind))
        << ", \"parent\": " << Quoted(c.parent) << ",\n     \"box\": [" << c.box.left << ", " << c.box.top << ", "
        << c.box.width << ", " << c.box.height << "], \"font\": {\"face\": " << Quoted(c.font.face)
        << ", \"points\": " << Number(c.font.points) << ", \"italic\": " << Bool(c.font.italic) << "},\n"
        << "     \"colour\": " << Quoted(NameOf(c.colour)) << ", \"opaque\": " << Bool(c.opaque)
        << ", \"wraps\": " << Bool(c.wraps) << ", \"focusIndex\": " << c.focusIndex
        << ", \"takesFocus\": " << Bool(c.takesFocus) << ",\n"
        << "     \"shows\": " << Quoted(NameOf(c.shows)) << ", \"string\": " << c.string
        << ", \"text\": " << Quoted(c.text) << ", \"visible\": " << Bool(c.visible) << "}";
}

// What string n's click leaves on the staff, line 1 to 6: a marked line
// shows its fret, every other line nothing (null).
std::string StaffAfter(const guide::StringEntry& row) {
    std::string out = "[";
    for (guide::StringNumber line = 1; line <= guide::kStringCount; ++line) {
        std::string shown = "null";
        for (const guide::Mark& mark : row.marks()) {
            // The fret goes out as a string, so an open string's "0" stays distinct from null. If
            // two marks share a line, the later one wins.
            if (mark.line == line) shown = Quoted(std::to_string(mark.fret));
        }
        out += (line > 1 ? ", " : "") + shown;
    }
    return out + "]";
}

void Describe(std::ostream& out) {
    const layout::Form& form = layout::kForm;
    out << "{\n  \"form\": {\"name\": " << Quoted(form.name) << ", \"title\": " << Quoted(form.title)
        << ", \"width\": " << form.clientWidth << ", \"height\": " << form.clientHeight
        << ", \"background\": " << Quoted(NameOf(form.background)) << "},\n"
        << "  \"twipsPerPixel\": " << window::kTwipsPerPixel << ",\n"
        << "  \"staffPicture\": {\"width\": " << layout::kStaffPicture.width
        << ", \"height\": " << layout::kStaffPicture.height << "},\n"
        << "  \"introTip\": " << Quoted(guide::kIntroTip) << ",\n"
        << "  \"controls\": [\n";
    for (const layout::Control& control : layout::kControls) {
        WriteControl(out, control);
        // The last control is recognised by its address, so the loop variable must stay a
        // reference: a copy would never match, and the trailing comma would make the JSON invalid.
        out << (&control == &layout::kControls.back() ? "\n" : ",\n");
    }
    out << "  ],\n  \"strings\": [\n";
    // Here the comma depends on the row's number, not its position, so the row numbered
    // kStringCount must come last in the catalogue.
    for (const guide::StringEntry& row : guide::StringCatalogue()) {
        out << "    {\"number\": " << row.number << ", \"caption\": " << Quoted(row.caption)
            << ", \"toneFile\": " << Quoted(row.toneFile) << ", \"staff\": " << StaffAfter(row) << ",\n"
            << "     \"tip1\": " << Quoted(row.tip1) << ",\n     \"tip2\": " << Quoted(row.tip2) << "}"
            << (row.number == guide::kStringCount ? "\n" : ",\n");
    }
    out << "  ]\n}\n";
}

}  // namespace

// Exit codes: 0 when the file is written, 1 when describing or writing fails, 2 for a wrong
// argument count.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: describe-window WINDOW.json\n";
        return 2;
    }
    try {
        // Binary mode keeps each "\n" a single byte on every platform. A failed open does not
        // throw; the stream stays in its failed state and the check after close reports it.
        std::ofstream out(argv[1], std::ios::binary);
        Describe(out);
        // Closing flushes what is still buffered, so an error in that last write also shows in the
        // test below.
        out.close();
        if (!out) throw std::runtime_error(std::string{"cannot write "} + argv[1]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "describe-window: " << e.what() << "\n";
        return 1;
    }
}
