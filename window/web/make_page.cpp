// Writes the page of the browser tuner from the layout table, so the page
// and both desktop windows read one table: every control becomes a real
// element with its name as id, placed in CSS pixels at 15 twips a pixel on
// a desktop-sized screen, and laid out for a thumb on a narrow one.
// Also writes the web app manifest, which names the tuner by the same title,
// and, first, every character the page can show, for the font subset.
//   make-page --text PAGE_TEXT.txt
//   make-page SITE_FOLDER STAFF.png STAFF@2x.png REGULAR_FACE.woff2
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>

#include "guide/guide_view.h"
#include "guide/string_catalogue.h"
#include "window/layout.h"

namespace {

namespace layout = window::layout;
using window::kTwipsPerPixel;
using window::kTwipsPerPoint;

// Exact CSS pixels, no rounding: 2200 twips are 146.667px.
std::string Px(double twips) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", twips / kTwipsPerPixel);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "px";
}

std::string FontPx(const layout::Font& font) { return Px(font.points * kTwipsPerPoint); }

std::string Percent(double part, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f%%", 100.0 * part / whole);
    return text;
}

std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Place(const layout::Box& box) {
    return "left:" + Px(box.left) + ";top:" + Px(box.top) + ";width:" + Px(box.width) + ";height:" + Px(box.height);
}

// The classic face, as the page has it: the subset of the stand-in face the
// site ships (named anew, as its licence asks of a changed font), then the
// stand-in itself and its metric twins where a system has them.
std::string FontRule(const layout::Font& font) {
    return "font:" + std::string{font.italic ? "italic " : ""} + "400 " + FontPx(font) + "/normal " + "var(--face)";
}

// What the page carries inside itself, as data URLs: what the first paint
// needs, so that it waits for nothing but the page.
struct Inlined {
    std::string staff1x;      // the staff picture, PNG
    std::string staff2x;      // the same, each pixel doubled, PNG
    std::string regularFace;  // the upright face, WOFF2
};

std::string DataUrl(std::string_view type, std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:" + std::string{type} + ";base64,";
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

constexpr double kStaffPictureWidth = 400;  // the picture's natural size in pixels
constexpr double kStaffPictureHeight = 267;
constexpr std::string_view kStaffAlt =
    "Guitar tablature staff: six lines, the 1st string at the top and the 6th string at the bottom";

void WriteStyle(std::ostream& out, const Inlined& inlined) {
    const layout::Box staff = layout::kStaff.box;
    out << "<style>\n"
        << "@font-face{font-family:\"Fretloom Sans\";src:url(" << DataUrl("font/woff2", inlined.regularFace) << ") format(\"woff2\");"
           "font-style:normal;font-weight:400;font-display:swap}\n"
        << "@font-face{font-family:\"Fretloom Sans\";src:url(fonts/fretloom-sans-italic.woff2) format(\"woff2\");"
           "font-style:italic;font-weight:400;font-display:swap}\n"
        << ":root{--face:\"Fretloom Sans\",\"Liberation Sans\",Arimo,Arial,sans-serif;color-scheme:light}\n"
        << "html,body{margin:0;background:HighlightText}\n"
        << "#frmTuner{font-family:var(--face)}\n"
        << ".heading{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}\n"
        << "p{margin:0}\n"
        << "#lbltip,#lbltip2,.fret{color:Highlight}\n"
        << "#lbltip2{background:HighlightText}\n"
        << "#Picture1{overflow:hidden}\n"
        << "#Picture1 img{position:absolute;left:0;top:0;display:block}\n"
        << ".fret{position:absolute;margin:0;white-space:nowrap;" << FontRule(layout::kFretFont) << "}\n";

    // A desktop-sized screen: the form at its own size, every control where
    // the table puts it.
    out << "@media (min-width:" << Px(layout::kClientWidth) << "){\n"
        << "#frmTuner{position:relative;width:" << Px(layout::kClientWidth) << ";height:" << Px(layout::kClientHeight)
        << ";overflow:hidden}\n"
        << "#frmTuner>*{position:absolute}\n"
        << "#frmTuner>button{margin:0;" << FontRule(layout::kButtonFont) << "}\n";
    for (const auto& button : layout::kStringButtons) out << "#" << button.name << "{" << Place(button.box) << "}\n";
    out << "#" << layout::kTip.name << "{" << Place(layout::kTip.box) << ";overflow:hidden;" << FontRule(layout::kTipFont)
        << "}\n"
        << "#" << layout::kStaff.name << "{" << Place(staff) << "}\n"
        << "#Picture1 img{width:" << Px(kStaffPictureWidth * kTwipsPerPixel)
        << ";height:" << Px(kStaffPictureHeight * kTwipsPerPixel) << "}\n";
    for (const auto& label : layout::kFretLabels) out << "#" << label.name << "{" << Place(label.box) << "}\n";
    out << "#" << layout::kTip2.name << "{" << Place(layout::kTip2.box) << ";overflow:hidden;"
        << FontRule(layout::kTip2Font) << "}\n"
        << "}\n";

    // A narrow screen: the staff across the width with each digit on its line
    // (all sizes in the staff box's own width), the tips under it, then the
    // buttons in order, each tall enough for a thumb.
    out << "@media (max-width:" << Px(layout::kClientWidth - 0.3) << "){\n"
        << "#frmTuner{display:flex;flex-direction:column;gap:12px;padding:12px;box-sizing:border-box;"
           "min-height:100vh}\n"
        << "#Picture1{order:1;position:relative;width:100%;aspect-ratio:" << staff.width << "/" << staff.height
        << ";container-type:inline-size}\n"
        << "#Picture1 img{width:" << Percent(kStaffPictureWidth * kTwipsPerPixel, staff.width) << ";height:auto}\n"
        << ".fret{font-size:calc(" << layout::kFretFont.points * kTwipsPerPoint << "cqw*100/" << staff.width << ")}\n";
    for (const auto& label : layout::kFretLabels) {
        out << "#" << label.name << "{left:" << Percent(label.box.left, staff.width)
            << ";top:" << Percent(label.box.top, staff.height) << "}\n";
    }
    out << "#lbltip{order:2;font-size:1.25rem;line-height:1.35}\n"
        << "#lbltip2{order:3;font-size:1.0625rem;line-height:1.35;font-style:italic}\n"
        << "#frmTuner>button{order:4;min-height:48px;width:100%;font:1rem var(--face);margin:0}\n"
        << "}\n"
        << "</style>\n";
}

void WriteBody(std::ostream& out, const Inlined& inlined) {
    const guide::GuideView initial;
    out << "<main id=\"frmTuner\">\n"
        << "<h1 class=\"heading\">" << Escape(layout::kTitle) << "</h1>\n";
    // Elements in the order of their focus indexes, which the table gives;
    // only the buttons take the focus, so Tab walks Command1 to Command6.
    // The focus starts on the first of them, as in the window.
    for (const auto& row : guide::StringCatalogue()) {
        const layout::Control& button = layout::kStringButtons[static_cast<std::size_t>(row.number - 1)];
        out << "<button type=\"button\" id=\"" << button.name << "\"" << (row.number == 1 ? " autofocus" : "") << ">"
            << Escape(row.caption) << "</button>\n";
    }
    // Both tips are read out after each click.
    out << "<p id=\"" << layout::kTip.name << "\" aria-live=\"polite\">" << Escape(initial.tip1) << "</p>\n"
        << "<div id=\"" << layout::kStaff.name << "\">"
        << "<img src=\"" << DataUrl("image/png", inlined.staff1x) << "\" srcset=\""
        << DataUrl("image/png", inlined.staff1x) << " 1x, " << DataUrl("image/png", inlined.staff2x)
        << " 2x\" width=\"" << kStaffPictureWidth
        << "\" height=\"" << kStaffPictureHeight << "\" alt=\"" << Escape(kStaffAlt) << "\">\n";
    for (guide::StringNumber line = 1; line <= guide::kStringCount; ++line) {
        const guide::FretMark& mark = initial.mark(line);
        out << "<p class=\"fret\" id=\"" << layout::kFretLabels[static_cast<std::size_t>(line - 1)].name << "\""
            << (mark.visible ? "" : " hidden") << ">" << Escape(mark.text) << "</p>\n";
    }
    out << "</div>\n"
        << "<p id=\"" << layout::kTip2.name << "\" aria-live=\"polite\">" << Escape(initial.tip2) << "</p>\n"
        << "</main>\n";
}

void WritePage(std::ostream& out, const Inlined& inlined) {
    out << "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
        << "<title>" << Escape(layout::kTitle) << "</title>\n"
        << "<meta name=\"description\" content=\"Tune a guitar by ear: hear each string's reference tone and see "
           "which frets to compare.\">\n"
        << "<meta name=\"theme-color\" content=\"#ffffff\">\n"
        << "<link rel=\"manifest\" href=\"manifest.webmanifest\">\n"
        << "<link rel=\"icon\" href=\"icon-192.png\" sizes=\"192x192\" type=\"image/png\">\n"
        << "<link rel=\"apple-touch-icon\" href=\"icon-192.png\">\n"
;
    WriteStyle(out, inlined);
    out << "</head>\n<body>\n";
    WriteBody(out, inlined);
    // The tuner itself once the form has been painted, so a phone on a slow
    // network shows the page first. Then, once the tuner has started and the
    // page is idle, the service worker that keeps the site (the tones are
    // megabytes) for use offline after the first visit: its work would
    // otherwise compete with the tuner's start.
    out << "<script>requestAnimationFrame(function(){setTimeout(function(){"
           "var tuner=document.createElement(\"script\");tuner.src=\"fretloom-tuner.js\";document.body.append(tuner)})});"
           "if(\"serviceWorker\"in navigator)document.addEventListener(\"fretloomready\",function(){"
           "var keep=function(){navigator.serviceWorker.register(\"sw.js\")};"
           "self.requestIdleCallback?requestIdleCallback(keep,{timeout:2000}):setTimeout(keep,500)},{once:true})</script>\n"
        << "</body>\n</html>\n";
}

void WriteManifest(std::ostream& out) {
    out << "{\n"
        << "  \"name\": \"" << layout::kTitle << "\",\n"
        << "  \"short_name\": \"Fretloom Tuner\",\n"
        << "  \"description\": \"Tune a guitar by ear: hear each string's reference tone and see which frets to "
           "compare.\",\n"
        << "  \"id\": \"./\",\n"
        << "  \"start_url\": \"./\",\n"
        << "  \"scope\": \"./\",\n"
        << "  \"display\": \"standalone\",\n"
        << "  \"background_color\": \"#ffffff\",\n"
        << "  \"theme_color\": \"#ffffff\",\n"
        << "  \"icons\": [\n"
        << "    {\"src\": \"icon-192.png\", \"sizes\": \"192x192\", \"type\": \"image/png\"},\n"
        << "    {\"src\": \"icon-512.png\", \"sizes\": \"512x512\", \"type\": \"image/png\"}\n"
        << "  ]\n"
        << "}\n";
}

// Every character the page can show, in any state, for the font subset.
std::string PageText() {
    std::set<char> chars;
    auto add = [&](std::string_view text) { chars.insert(text.begin(), text.end()); };
    add(layout::kTitle);
    add(guide::kIntroTip);
    add("0123456789");
    for (const auto& row : guide::StringCatalogue()) {
        add(row.caption);
        add(row.tip1);
        add(row.tip2);
    }
    return {chars.begin(), chars.end()};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string_view usage =
        "usage: make-page --text PAGE_TEXT.txt\n"
        "       make-page SITE_FOLDER STAFF.png STAFF@2x.png REGULAR_FACE.woff2\n";
    if (argc == 3 && std::string_view{argv[1]} == "--text") {
        std::ofstream text(argv[2], std::ios::binary);
        text << PageText();
        text.close();
        return text ? 0 : 1;
    }
    if (argc != 5) {
        std::cerr << usage;
        return 2;
    }
    try {
        const Inlined inlined{ReadFile(argv[2]), ReadFile(argv[3]), ReadFile(argv[4])};
        if (inlined.staff1x.empty() || inlined.staff2x.empty() || inlined.regularFace.empty()) {
            std::cerr << "make-page: an inlined file is empty\n";
            return 1;
        }
        const std::string folder = argv[1];
        std::ofstream html(folder + "/index.html", std::ios::binary);
        WritePage(html, inlined);
        std::ofstream manifest(folder + "/manifest.webmanifest", std::ios::binary);
        WriteManifest(manifest);
        html.close();
        manifest.close();
        return html && manifest ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "make-page: " << e.what() << "\n";
        return 1;
    }
}
