// Writes the browser tuner's page from its templates and the layout table, so
// the page and both desktop windows read one table. The markup, the style and
// the page's script are the templates' (window/web/); this fills in only what
// the table and the string catalogue give: every control, made by its kind,
// with its name as id, its box and font in twips, its initial text and
// visibility; the title; the pictures and face the page carries inline; and
// the page's Content-Security-Policy, with the hashes of its inline script
// and style.
// Listen's panel gets its place beside the staff and, for each string's
// button, the pitch its step asks for.
// Also lists every character the page can show, for the font subset, and the
// six tone files, for the build and the service worker.
//   make-page --text PAGE_TEXT.txt
//   make-page --tones
//   make-page TEMPLATES SITE_FOLDER STAFF.png STAFF@2x.png REGULAR_FACE.woff2
#include <array>
#include <cstdio>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "guide/guide_view.h"
#include "guide/string_catalogue.h"
#include "pitch/open_strings.h"
#include "tools/layout_names.h"
#include "window/layout.h"
#include "window/twips.h"

namespace {

using tools::NameOf;
using tools::Number;

namespace layout = window::layout;

using Fields = std::map<std::string, std::string, std::less<>>;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Replaces every @FIELD@ (capitals, digits, underscores) of `text`; a field
// the template names but `fields` lacks is a mistake in one of the two.
std::string Fill(std::string_view text, const Fields& fields) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = text.find('@', i);
        if (at == std::string_view::npos) break;
        std::size_t end = at + 1;
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                     std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
            ++end;
        }
        out += text.substr(i, at - i);
        if (end > at + 1 && end < text.size() && text[end] == '@') {
            const std::string_view name = text.substr(at + 1, end - at - 1);
            const auto field = fields.find(name);
            if (field == fields.end()) throw std::runtime_error("the template names an unknown field @" + std::string{name} + "@");
            out += field->second;
            i = end + 1;
        } else {
            out += '@';
            i = at + 1;
        }
    }
    out += text.substr(i);
    return out;
}

// The markup of each kind, from a template file of "[Kind]" sections.
std::map<std::string, std::string, std::less<>> Fragments(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fragments;
    std::string* current = nullptr;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(i, end - i);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = &fragments[std::string{line.substr(1, line.size() - 2)}];
        } else if (current) {
            *current += std::string{line} + "\n";
        }
        i = end + 1;
    }
    return fragments;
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

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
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

std::string DataUrl(std::string_view type, std::string_view bytes) {
    return "data:" + std::string{type} + ";base64," + Base64(bytes);
}

// SHA-256 (FIPS 180-4), for the hashes of the page's inline script and
// style that its Content-Security-Policy allows.
std::string Sha256(std::string_view text) {
    static constexpr std::array<std::uint32_t, 64> kRound{
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message{text};
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    message += '\x80';
    while (message.size() % 64 != 56) message += '\0';
    for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>((bits >> shift) & 0xff);
    const auto rotate = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::array<std::uint32_t, 64> w{};
        for (int i = 0; i < 16; ++i) {
            for (int b = 0; b < 4; ++b) w[i] = w[i] << 8 | static_cast<unsigned char>(message[block + 4 * i + b]);
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        auto [a, b, c, d, e, f, g, k] = h;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = k + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                                     kRound[i] + w[i];
            const std::uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        const std::array<std::uint32_t, 8> add{a, b, c, d, e, f, g, k};
        for (int i = 0; i < 8; ++i) h[i] += add[i];
    }
    std::string digest;
    for (const std::uint32_t word : h) {
        for (int shift = 24; shift >= 0; shift -= 8) digest += static_cast<char>((word >> shift) & 0xff);
    }
    return digest;
}

// The CSP source of every inline element `tag` of the page: 'sha256-...' of its text.
std::string InlineHashes(std::string_view page, std::string_view tag) {
    const std::string open = "<" + std::string{tag} + ">";
    const std::string close = "</" + std::string{tag} + ">";
    std::string sources;
    for (std::size_t at = page.find(open); at != std::string_view::npos; at = page.find(open, at)) {
        const std::size_t begin = at + open.size();
        const std::size_t end = page.find(close, begin);
        if (end == std::string_view::npos) throw std::runtime_error("an unclosed " + open);
        sources += " 'sha256-" + Base64(Sha256(page.substr(begin, end - begin))) + "'";
        at = end;
    }
    if (sources.empty()) throw std::runtime_error("the page has no " + open);
    return sources;
}

// What the page may load: its own files, its inline script and style by
// their hashes, the pictures and face it carries as data: URLs, and its
// WebAssembly; nothing else, from nowhere else.
std::string ContentSecurityPolicy(std::string_view page) {
    return "default-src 'none'; script-src 'self'" + InlineHashes(page, "script") +
           " 'wasm-unsafe-eval'; style-src" + InlineHashes(page, "style") +
           "; img-src 'self' data:; font-src 'self' data:; connect-src 'self'; manifest-src 'self'; "
           "worker-src 'self'; base-uri 'none'; form-action 'none'";
}

// A number as CSS reads it: no trailing zeros.
std::string Lower(std::string_view text) {
    std::string out{text};
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The classes the page's style lays controls out by: the kind, what the
// control shows, and how its text behaves.
std::string Classes(const layout::Control& control) {
    std::string classes = Lower(NameOf(control.kind)) + " " + Lower(NameOf(control.shows));
    if (control.opaque) classes += " opaque";
    if (control.wraps) classes += " wraps";
    return classes;
}

bool HasControls(const layout::Control& control) {
    for (const layout::Control& inside : layout::kControls) {
        if (inside.parent == control.name) return true;
    }
    return false;
}

// A colour role as the page's style names it: the system colour, or a
// fixed pair where the system's is too faint to read (the template says when).
std::string ColourOf(layout::Colour colour) { return "var(--" + std::string{NameOf(colour)} + ")"; }

// One rule per control, numbers only; the page's style lays the controls out
// by them: the box and the font size in twips, the text colour, and for a
// picture its inner size (for the controls in it) and the size of the
// picture it shows, in pixels.
std::string ControlStyle() {
    std::string style = "#" + std::string{layout::kForm.name} + "{--width:" + Number(layout::kForm.clientWidth) +
                        ";--height:" + Number(layout::kForm.clientHeight) + "}\n";
    for (const layout::Control& control : layout::kControls) {
        const layout::Box& box = control.box;
        style += "#" + std::string{control.name} + "{--left:" + Number(box.left) + ";--top:" + Number(box.top) +
                 ";--width:" + Number(box.width) + ";--height:" + Number(box.height) +
                 ";--colour:" + ColourOf(control.colour);
        if (control.font.points > 0) {
            style += ";--font-size:" + Number(window::PointsToTwips(control.font.points)) +
                     ";--font-style:" + (control.font.italic ? "italic" : "normal");
        }
        if (HasControls(control)) style += ";--inner-width:" + Number(box.width) + ";--inner-height:" + Number(box.height);
        if (control.kind == layout::Kind::Picture) {
            style += ";--picture-width:" + Number(layout::kStaffPicture.width) +
                     ";--picture-height:" + Number(layout::kStaffPicture.height);
        }
        style += "}\n";
    }
    return style;
}

// The first control to take the focus, where the focus starts as the page opens.
const layout::Control& FirstInFocus() {
    for (const std::size_t i : layout::FocusOrder()) {
        if (layout::kControls[i].takesFocus) return layout::kControls[i];
    }
    throw std::logic_error("no control takes the focus");
}

// The page's elements go in the table's reading order, and the browser
// moves the focus in the elements' order: that must be the table's focus order.
void CheckFocusOrder() {
    std::string inTable, inFocus;
    for (const layout::Control& control : layout::kControls) {
        if (control.takesFocus) inTable += std::string{control.name} + " ";
    }
    for (const std::size_t i : layout::FocusOrder()) {
        if (layout::kControls[i].takesFocus) inFocus += std::string{layout::kControls[i].name} + " ";
    }
    if (inTable != inFocus) throw std::logic_error("the focus order is not the reading order: " + inFocus);
}

// Listen's place on a desktop-sized screen: the form's empty area right of
// the staff, down to the tip under it, a margin from each.
std::string ListenStyle() {
    constexpr window::Twips kMargin = 240;
    const layout::Box& staff = layout::Showing(layout::Shows::Staff).box;
    const window::Twips left = staff.left + staff.width + kMargin;
    const window::Twips top = staff.top;
    const window::Twips width = layout::kForm.clientWidth - left - kMargin;
    const window::Twips height = layout::Showing(layout::Shows::Tip1).box.top - top - kMargin / 2;
    if (width < 2400 || height < 3000) throw std::logic_error("no room for Listen beside the staff");
    return "#fretloom-listen{--left:" + Number(left) + ";--top:" + Number(top) + ";--width:" + Number(width) +
           ";--height:" + Number(height) + "}";
}

// For each string's button, 1st first: the button's id, and the note and
// pitch of its step's reference tone, its open string.
std::string ListenStrings() {
    std::string json = "[";
    for (const auto& row : guide::StringCatalogue()) {
        const pitch::OpenString* open = nullptr;
        for (const pitch::OpenString& s : pitch::OpenStrings()) {
            if (s.number == row.number) open = &s;
        }
        if (!open) throw std::logic_error("no open string " + std::to_string(row.number));
        char hz[32];
        std::snprintf(hz, sizeof hz, "%.6f", open->hz);
        if (json.size() > 1) json += ",";
        json += "{\"button\":\"" + std::string{layout::StringButton(row.number).name} + "\",\"note\":\"" +
                std::string{open->note} + "\",\"hz\":" + hz + "}";
    }
    return Escape(json + "]");
}

// Everything Listen's panel and meter can show.
constexpr std::string_view kListenText =
    "Listen Play a string in tune cents low high 0123456789 +\u2212 : CDEFGAB "
    "The browser did not allow the microphone, so Listen is off. No microphone was found. "
    "The microphone could not be opened. Listen could not start in this browser. "
    "This browser gives the page no microphone. The microphone went away. "
    "Listen turned off after a minute without a note. Listen stopped while the page was hidden.";

struct Inlined {
    std::string staff1x;      // the staff picture, PNG
    std::string staff2x;      // the same, each pixel doubled, PNG
    std::string regularFace;  // the upright face, WOFF2
};

// The elements of every control lying in `parent`, each from its kind's markup.
std::string Controls(std::string_view parent, const std::map<std::string, std::string, std::less<>>& fragments,
                     const Inlined& inlined) {
    std::string out;
    for (const layout::Control& control : layout::kControls) {
        if (control.parent != parent) continue;
        const auto fragment = fragments.find(NameOf(control.kind));
        if (fragment == fragments.end()) throw std::runtime_error("no markup for a " + std::string{NameOf(control.kind)});
        const bool live = control.shows == layout::Shows::Tip1 || control.shows == layout::Shows::Tip2;
        out += Fill(fragment->second,
                    {{"NAME", std::string{control.name}},
                     {"CLASS", Classes(control)},
                     {"TEXT", Escape(control.text)},
                     {"AUTOFOCUS", &control == &FirstInFocus() ? " autofocus" : ""},
                     // Both tips are read out after each click.
                     {"LIVE", live ? "polite" : "off"},
                     {"HIDDEN", control.visible ? "" : " hidden"},
                     // A fret digit is read out with its string's caption.
                     {"STRING", control.shows == layout::Shows::Mark
                                    ? " data-string=\"" + Escape(guide::LookUpString(control.string).caption) + "\""
                                    : ""},
                     {"PICTURE", DataUrl("image/png", inlined.staff1x)},
                     {"PICTURE_2X", DataUrl("image/png", inlined.staff2x)},
                     {"PICTURE_WIDTH", std::to_string(layout::kStaffPicture.width)},
                     {"PICTURE_HEIGHT", std::to_string(layout::kStaffPicture.height)},
                     {"CHILDREN", Controls(control.name, fragments, inlined)}});
    }
    return out;
}

// What goes in the middle of a template's line: the template ends the line.
std::string WithoutLastLineEnd(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

Fields PageFields(const std::string& templates, const Inlined& inlined) {
    return {{"TITLE", Escape(layout::kForm.title)},
            {"FORM", std::string{layout::kForm.name}},
            {"FORM_BACKGROUND", ColourOf(layout::kForm.background)},
            // A screen as wide as the form shows the form at its own size: in
            // ems, so that a larger text size needs a wider screen for it (16
            // pixels to the em at the browser's usual text size).
            {"FORM_EMS", Number(window::TwipsToPixels(layout::kForm.clientWidth) / 16.0)},
            {"TWIPS_PER_INCH", std::to_string(window::kTwipsPerInch)},
            {"TWIPS_PER_PIXEL", std::to_string(window::kTwipsPerPixel)},
            {"REGULAR_FACE", DataUrl("font/woff2", inlined.regularFace)},
            {"CONTROL_STYLE", WithoutLastLineEnd(ControlStyle())},
            {"CONTROLS", WithoutLastLineEnd(
                             Controls(layout::kForm.name, Fragments(ReadFile(templates + "/controls.html.in")), inlined))},
            {"PAGE_SCRIPT", WithoutLastLineEnd(ReadFile(templates + "/page.js"))},
            {"LISTEN_SCRIPT", WithoutLastLineEnd(ReadFile(templates + "/listen.js"))},
            {"LISTEN_STYLE", ListenStyle()},
            {"LISTEN_STRINGS", ListenStrings()}};
}

// Every character the page can show, in any state, for the font subset:
// each one whole, as its UTF-8 bytes.
std::string PageText() {
    std::set<std::string> chars;
    auto add = [&](std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = 1;
            while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
            chars.insert(std::string{text.substr(i, length)});
            i += length;
        }
    };
    add(layout::kForm.title);
    add(guide::kIntroTip);
    add("0123456789");
    add(kListenText);
    for (const auto& row : guide::StringCatalogue()) {
        add(row.caption);
        add(row.tip1);
        add(row.tip2);
    }
    std::string text;
    for (const std::string& c : chars) text += c;
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string_view usage =
        "usage: make-page --text PAGE_TEXT.txt\n"
        "       make-page --tones\n"
        "       make-page TEMPLATES SITE_FOLDER STAFF.png STAFF@2x.png REGULAR_FACE.woff2\n";
    try {
        if (argc == 3 && std::string_view{argv[1]} == "--text") {
            WriteFile(argv[2], PageText());
            return 0;
        }
        if (argc == 2 && std::string_view{argv[1]} == "--tones") {
            for (const auto& row : guide::StringCatalogue()) std::cout << row.toneFile << "\n";
            return std::cout ? 0 : 1;
        }
        if (argc != 6) {
            std::cerr << usage;
            return 2;
        }
        CheckFocusOrder();
        const std::string templates = argv[1];
        const std::string folder = argv[2];
        const Inlined inlined{ReadFile(argv[3]), ReadFile(argv[4]), ReadFile(argv[5])};
        if (inlined.staff1x.empty() || inlined.staff2x.empty() || inlined.regularFace.empty()) {
            std::cerr << "make-page: an inlined file is empty\n";
            return 1;
        }
        // The policy names the hashes of the inline script and style, which it
        // does not itself lie in: the page is filled once without it to find them.
        const std::string page = ReadFile(templates + "/index.html.in");
        Fields fields = PageFields(templates, inlined);
        fields["CONTENT_SECURITY_POLICY"] = "";
        fields["CONTENT_SECURITY_POLICY"] = ContentSecurityPolicy(Fill(page, fields));
        WriteFile(folder + "/index.html", Fill(page, fields));
        WriteFile(folder + "/manifest.webmanifest",
                  Fill(ReadFile(templates + "/manifest.webmanifest.in"), {{"TITLE", std::string{layout::kForm.title}}}));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make-page: " << e.what() << "\n";
        return 1;
    }
}
