#include "guide/select_string.h"

#include <algorithm>
#include <string>

#include "tones/tone_path.h"

namespace guide {

void SelectString(StringNumber n, GuideDisplay& display) {
    const StringEntry& row = LookUpString(n);

    // Whether the tone really starts is not looked at: the view updates regardless.
    tones::PlayTone(tones::TonePath(row.toneFile));

    for (StringNumber line = 1; line <= kStringCount; ++line) {
        const auto marks = row.marks();
        const auto mark = std::find_if(marks.begin(), marks.end(),
                                       [line](const Mark& m) { return m.line == line; });
        if (mark != marks.end()) {
            display.SetMarkVisible(line, true);
            display.SetMarkText(line, std::to_string(mark->fret));
        } else {
            // A hidden line keeps its old text; every selection that shows it writes it first.
            display.SetMarkVisible(line, false);
        }
    }
    display.SetTip1(row.tip1);
    display.SetTip2(row.tip2);
}

}  // namespace guide
