#pragma once

#include "guide/guide_view.h"
#include "guide/string_catalogue.h"

namespace guide {

// What a click on string n's button does: starts the string's tone, then
// shows its tuning step on `display`. The result depends on n alone.
void SelectString(StringNumber n, GuideDisplay& display);

}  // namespace guide
