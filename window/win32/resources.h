#pragma once

// Resource IDs shared by the .rc file and the code.
#define IDB_TAB_STAFF 100
