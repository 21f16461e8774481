/* Resource identifiers, shared by the C++ code and graylark.rc. */
#pragma once

#define IDI_APP 101

#define IDS_MATCH 102
#define IDS_CAPTION 103
#define IDS_NO_DIRECTX 104
#define IDS_CONTINUE 105
#define IDS_MISMATCH 106
#define IDS_NOT_AVAILABLE 107
