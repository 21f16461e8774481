// msgbox.exe: finds a message box by its caption, prints what it shows and
// presses one of its buttons. Every wait is bounded.
//
//   msgbox.exe [--caption TEXT] [--job NAME] [--timeout-ms N]
//              [--press ok|yes|no|cancel|none]
//
// It waits at most --timeout-ms (default 20000) for a visible dialog (#32770)
// whose caption is exactly TEXT (default: the caption of the program under
// test). However long the program takes to show it, no window of another
// class is ever taken for the box. With --job it looks only at the windows of
// the processes in the job NAME, which launch.exe --job NAME puts the program
// and all it starts into (either tool may start first), so that no window
// left by another case or another program can be read. It then prints, one
// item per line:
//   class: <window class>              #32770 for a message box
//   owner: class=<c> visible=<yes|no> caption=<t>     or "owner: none"
//   icon: error|warning|information|question|none|unknown
//   button: <id> <label>               each visible button, left to right
//   text: <line>                       each line of each static text control
// Control characters other than the line feed appear as escapes (\r, \t,
// \xNN), so that the output shows every character of the text.
// With --press it posts WM_COMMAND with the button's id, waits for the box to
// close and prints "pressed: <id>".
// Exit codes: 0 done; 1 no such box within the bound (the windows with the
// caption that were seen instead are listed); 2 usage; 5 the box has no
// button to press; 6 the box did not close after the press; 7 every process
// of the job ended without showing the box. On 1, 5 and 6 with --job it also
// ends the job's processes: a failed case leaves no box on the display for
// the next one.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_tree.h"
#include "tool_output.h"

namespace {

constexpr wchar_t kDefaultCaption[] = L"Norvane Graphics System Diagnostic Tool";

std::wstring WindowText(HWND hwnd) {
    int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t cls[256] = {};
    GetClassNameW(hwnd, cls, 256);
    return cls;
}

struct Search {
    std::wstring caption;
    bool scoped = false;  // only the windows of these processes:
    std::vector<DWORD> processes;
    HWND found = nullptr;
    std::vector<std::wstring> others;  // windows with the caption, not taken
};

// The visible dialog with the caption. Any other visible window with the
// caption (a host window shown by mistake, an installer's own window, a box of
// another process tree) is only noted: a fault of the program then shows in
// the box's owner line or in the list printed when no box comes.
BOOL CALLBACK MatchCaption(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(hwnd) || WindowText(hwnd) != search->caption) return TRUE;
    DWORD pid = tool::ProcessOfWindow(hwnd);
    bool inTree = !search->scoped || std::find(search->processes.begin(), search->processes.end(),
                                               pid) != search->processes.end();
    if (inTree && ClassOf(hwnd) == L"#32770") {
        search->found = hwnd;
        return FALSE;
    }
    std::wstring note = L"class=" + ClassOf(hwnd) + L" process=" + std::to_wstring(pid) +
                        (inTree ? L"" : L" (not of the job)");
    if (std::find(search->others.begin(), search->others.end(), note) == search->others.end())
        search->others.push_back(note);
    return TRUE;
}

struct Control {
    HWND hwnd;
    std::wstring cls;
    LONG style;
    RECT rect;
};

BOOL CALLBACK CollectControl(HWND hwnd, LPARAM param) {
    auto* controls = reinterpret_cast<std::vector<Control>*>(param);
    Control c{hwnd, ClassOf(hwnd), GetWindowLongW(hwnd, GWL_STYLE), {}};
    GetWindowRect(hwnd, &c.rect);
    controls->push_back(c);
    return TRUE;
}

bool IsIconStatic(const Control& c) {
    return _wcsicmp(c.cls.c_str(), L"Static") == 0 && (c.style & SS_TYPEMASK) == SS_ICON;
}

// The pixels of a rectangle as 32-bit BGRX values, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<DWORD> bits;
};

// Runs draw on a fresh 32-bit bitmap of the given size and returns its pixels.
template <typename Draw>
Pixels Render(int width, int height, Draw draw) {
    Pixels out;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc != nullptr && bitmap != nullptr) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        draw(dc, screen);
        GdiFlush();
        const DWORD* p = static_cast<const DWORD*>(bits);
        out.width = width;
        out.height = height;
        out.bits.reserve(static_cast<size_t>(width) * height);
        for (int i = 0; i < width * height; ++i) out.bits.push_back(p[i] & 0x00FFFFFF);
        SelectObject(dc, old);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
}

Pixels IconOn(HICON icon, int width, int height, int stockBrush) {
    return Render(width, height, [&](HDC dc, HDC) {
        RECT all = {0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(stockBrush)));
        DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    });
}

// The icon that a message box shows, named by the standard icon that draws
// exactly the pixels on the screen. Icon handles belong to the process that
// loaded them (under Wine a foreign handle is refused), so the pixels are
// compared: each standard icon is drawn here on black and on white, and
// where both drawings agree the icon is opaque and must match the screen.
std::wstring IdentifyIcon(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return L"none";
    Pixels shown = Render(width, height, [&](HDC dc, HDC screen) {
        BitBlt(dc, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    });
    struct Known {
        LPCWSTR id;
        const wchar_t* name;
    };
    const Known known[] = {
        {IDI_ERROR, L"error"},
        {IDI_WARNING, L"warning"},
        {IDI_INFORMATION, L"information"},
        {IDI_QUESTION, L"question"},
    };
    for (const Known& k : known) {
        HICON icon = LoadIconW(nullptr, k.id);
        Pixels onBlack = IconOn(icon, width, height, BLACK_BRUSH);
        Pixels onWhite = IconOn(icon, width, height, WHITE_BRUSH);
        if (shown.bits.empty() || onBlack.bits.size() != shown.bits.size() ||
            onWhite.bits.size() != shown.bits.size()) {
            continue;
        }
        size_t opaque = 0;
        size_t differing = 0;
        for (size_t i = 0; i < shown.bits.size(); ++i) {
            if (onBlack.bits[i] != onWhite.bits[i]) continue;
            ++opaque;
            if (onBlack.bits[i] != shown.bits[i]) ++differing;
        }
        // Most of an icon is opaque; all of its opaque pixels must match.
        if (opaque * 4 >= shown.bits.size() && differing == 0) return k.name;
    }
    return L"unknown";
}

// The icon of the box, once the box has painted it: until the deadline, since
// a busy machine may paint late; only an icon that is none of the standard
// ones waits that long.
std::wstring IconOfBox(HWND control, ULONGLONG deadline) {
    std::wstring name = IdentifyIcon(control);
    while (name == L"unknown" && GetTickCount64() < deadline) {
        Sleep(20);
        name = IdentifyIcon(control);
    }
    return name;
}

std::wstring Describe(HWND box, ULONGLONG deadline) {
    std::wstring out = L"class: " + ClassOf(box) + L"\n";
    HWND owner = GetWindow(box, GW_OWNER);
    if (owner != nullptr) {
        out += L"owner: class=" + ClassOf(owner) + L" visible=" +
               (IsWindowVisible(owner) ? L"yes" : L"no") + L" caption=" +
               tool::Escaped(WindowText(owner)) + L"\n";
    } else {
        out += L"owner: none\n";
    }

    std::vector<Control> controls;
    EnumChildWindows(box, CollectControl, reinterpret_cast<LPARAM>(&controls));

    std::wstring icon = L"none";
    for (const Control& c : controls) {
        if (IsIconStatic(c) && IsWindowVisible(c.hwnd)) {
            icon = SendMessageW(c.hwnd, STM_GETICON, 0, 0) == 0 ? L"none"
                                                                : IconOfBox(c.hwnd, deadline);
        }
    }
    out += L"icon: " + icon + L"\n";

    std::vector<Control> buttons;
    for (const Control& c : controls) {
        if (_wcsicmp(c.cls.c_str(), L"Button") == 0 && IsWindowVisible(c.hwnd))
            buttons.push_back(c);
    }
    std::sort(buttons.begin(), buttons.end(),
              [](const Control& a, const Control& b) { return a.rect.left < b.rect.left; });
    for (const Control& b : buttons) {
        out += L"button: " + std::to_wstring(GetDlgCtrlID(b.hwnd)) + L" " +
               tool::Escaped(WindowText(b.hwnd)) + L"\n";
    }

    for (const Control& c : controls) {
        if (_wcsicmp(c.cls.c_str(), L"Static") != 0 || IsIconStatic(c)) continue;
        std::wstring text = tool::Escaped(WindowText(c.hwnd));
        if (text.empty()) continue;
        size_t start = 0;
        for (;;) {
            size_t end = text.find(L'\n', start);
            out += L"text: " + text.substr(start, end == std::wstring::npos ? end : end - start) +
                   L"\n";
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }
    return out;
}

int ButtonId(const std::wstring& name) {
    if (name == L"ok") return IDOK;
    if (name == L"cancel") return IDCANCEL;
    if (name == L"yes") return IDYES;
    if (name == L"no") return IDNO;
    return 0;
}

// A failure of the helper is the failure of its case: the case's processes
// are ended with it.
int Failed(HANDLE job, int status) {
    if (job != nullptr) TerminateJobObject(job, tool::kEndedByTool);
    return status;
}

void Usage() {
    tool::Err(
        L"usage: msgbox.exe [--caption TEXT] [--job NAME] [--timeout-ms N] "
        L"[--press ok|yes|no|cancel|none]\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    tool::UseBinaryStdout();
    Search search;
    search.caption = kDefaultCaption;
    std::wstring jobName;
    DWORD timeoutMs = 20000;
    int press = 0;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--caption" && i + 1 < argc) {
            search.caption = argv[++i];
        } else if (arg == L"--job" && i + 1 < argc) {
            jobName = argv[++i];
        } else if (arg == L"--timeout-ms" && i + 1 < argc) {
            timeoutMs = static_cast<DWORD>(wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--press" && i + 1 < argc) {
            std::wstring name = argv[++i];
            press = ButtonId(name);
            if (press == 0 && name != L"none") {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }

    HANDLE job = nullptr;
    HANDLE ended = nullptr;
    if (!jobName.empty()) {
        job = tool::CreateCaseJob(jobName);
        ended = tool::CaseEndedEvent(jobName);
        if (job == nullptr || ended == nullptr) {
            tool::Out(L"cannot open the job " + jobName + L": error " +
                      std::to_wstring(GetLastError()) + L"\n");
            return 2;
        }
        search.scoped = true;
    }

    // Wait for the box itself, whatever comes before it. The end of the job's
    // processes is the other event that ends the wait: no box can come then.
    // It is read before the windows, so that a box shown before the end is
    // still found.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        bool jobEnded = false;
        if (job != nullptr) {
            jobEnded = WaitForSingleObject(ended, 0) == WAIT_OBJECT_0;
            search.processes = tool::ProcessesOf(job).ids;
        }
        search.found = nullptr;
        EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) break;
        bool timedOut = GetTickCount64() >= deadline;
        if (jobEnded || timedOut) {
            std::wstring why = jobEnded
                                   ? L"the processes of the job ended without a box captioned \""
                                   : L"no box captioned \"";
            why += search.caption + L"\"";
            if (timedOut) why += L" within " + std::to_wstring(timeoutMs) + L" ms";
            tool::Out(why + L"\n");
            for (const std::wstring& other : search.others)
                tool::Out(L"seen instead: " + other + L"\n");
            if (jobEnded) return 7;
            return Failed(job, 1);
        }
        Sleep(20);
    }
    HWND box = search.found;
    tool::Out(Describe(box, deadline));

    if (press == 0) return 0;
    HWND button = GetDlgItem(box, press);
    if (button == nullptr || !IsWindowVisible(button)) {
        tool::Out(L"no button " + std::to_wstring(press) + L" to press\n");
        return Failed(job, 5);
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    constexpr DWORD kCloseBoundMs = 60000;
    const ULONGLONG closeDeadline = GetTickCount64() + kCloseBoundMs;
    while (IsWindow(box)) {
        if (GetTickCount64() >= closeDeadline) {
            tool::Out(L"box still open " + std::to_wstring(kCloseBoundMs) + L" ms after pressing " +
                      std::to_wstring(press) + L"\n");
            return Failed(job, 6);
        }
        Sleep(10);
    }
    tool::Out(L"pressed: " + std::to_wstring(press) + L"\n");
    return 0;
}
