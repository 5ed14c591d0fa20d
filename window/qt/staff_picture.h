#pragma once

#include <QPixmap>

namespace window::qt {

// The empty tab staff that Picture1 shows, from the program's resources.
QPixmap StaffPicture();

}  // namespace window::qt
