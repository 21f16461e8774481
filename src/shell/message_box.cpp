#include "message_box.h"

#include "check/wide_text.h"
#include "probes/system_library.h"

namespace graylark {

UINT MessageBoxFlags(MessageKind kind, bool askYesNo) {
    UINT icon = MB_ICONINFORMATION;
    switch (kind) {
        case MessageKind::Error: icon = MB_ICONERROR; break;
        case MessageKind::Warning: icon = MB_ICONWARNING; break;
        case MessageKind::Information: icon = MB_ICONINFORMATION; break;
    }
    return icon | (askYesNo ? MB_YESNO : MB_OK);
}

bool ShowMessage(HWND owner, std::u16string const& text, std::u16string const& caption,
                 MessageKind kind, bool askYesNo) {
    // Wine's themed box delay-loads msimg32, and Wine's delay loads do not
    // follow the process's restricted DLL search: held from the system
    // directory, the library is found loaded and never searched for.
    SystemLibrary const imaging(L"msimg32.dll");
    // Modal to the owner; the box runs its own message loop until it is closed.
    int const answer =
        MessageBoxW(owner, AsWide(text), AsWide(caption), MessageBoxFlags(kind, askYesNo));
    // A box that could not be shown (0) counts as No.
    return askYesNo && answer == IDYES;
}

}  // namespace graylark
