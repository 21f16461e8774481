// The hidden host window: its class, its creation parameters, its end, and
// the path on which it cannot be created.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "check/ports.h"
#include "check/string_ids.h"

namespace graylark {
namespace {

constexpr wchar_t kClassName[] = L"Graylark";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

bool ClassIsRegistered() {
    WNDCLASSW info{};
    return GetClassInfoW(Instance(), kClassName, &info) != FALSE;
}

// What the window-creation hook saw of one CreateWindowExW call on this
// thread, and whether it vetoed it.
struct CreationSeen {
    bool seen = false;
    std::wstring className;
    std::wstring title;
    CREATESTRUCTW params{};
};

class CreationHook {
public:
    explicit CreationHook(bool veto) : veto_(veto) {
        active_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, &CreationHook::Proc, nullptr, GetCurrentThreadId());
    }
    ~CreationHook() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    CreationHook(CreationHook const&) = delete;
    CreationHook& operator=(CreationHook const&) = delete;

    bool Installed() const { return hook_ != nullptr; }
    CreationSeen const& Seen() const { return seen_; }

private:
    static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
        CreationHook* const self = active_;
        if (code == HCBT_CREATEWND && self != nullptr) {
            auto const* const create = reinterpret_cast<CBT_CREATEWNDW const*>(lParam);
            wchar_t name[64] = {};
            GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
            if (std::wstring(name) == kClassName && !self->seen_.seen) {
                self->seen_.seen = true;
                self->seen_.className = name;
                self->seen_.params = *create->lpcs;
                if (create->lpcs->lpszName != nullptr) self->seen_.title = create->lpcs->lpszName;
                self->seen_.params.lpszName = nullptr;
                self->seen_.params.lpszClass = nullptr;
                if (self->veto_) return 1;  // the window is not created
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline CreationHook* active_ = nullptr;
    bool veto_;
    HHOOK hook_ = nullptr;
    CreationSeen seen_;
};

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(ClassIsRegistered()) << "left over by an earlier test"; }

    void TearDown() override {
        if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassW(kClassName, Instance());
    }

    HWND window_ = nullptr;
};

TEST_F(HostWindowTest, RegistersTheClassAsDescribed) {
    window_ = CreateHostWindow(Instance());
    ASSERT_NE(window_, nullptr);

    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(Instance(), kClassName, &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_GLOBALCLASS));
    EXPECT_EQ(info.lpfnWndProc, &DefWindowProcW);
    EXPECT_EQ(info.cbClsExtra, 0);
    EXPECT_EQ(info.cbWndExtra, 0);
    EXPECT_EQ(info.hInstance, Instance());
    HICON const appIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(IDI_APP));
    ASSERT_NE(appIcon, nullptr) << "the test program lacks the icon group IDI_APP";
    EXPECT_EQ(info.hIcon, appIcon);
    EXPECT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(info.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(info.lpszMenuName, nullptr);
}

TEST_F(HostWindowTest, CreatesAHiddenTopLevelWindowWithTheFixedParameters) {
    CreationHook hook(false);
    ASSERT_TRUE(hook.Installed());
    window_ = CreateHostWindow(Instance());
    ASSERT_NE(window_, nullptr);

    // As passed to CreateWindowExW, seen from the window-creation hook.
    CreationSeen const& seen = hook.Seen();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, L"Norvane Graphics System Diagnostic Tool");
    EXPECT_EQ(seen.params.style & ~static_cast<LONG>(WS_CLIPSIBLINGS),
              static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(seen.params.style & WS_VISIBLE, 0);
    // The system has placed the window by now, and adds the edge that an
    // overlapped window always gets; nothing else is set.
    EXPECT_EQ(seen.params.dwExStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE), 0u);
    EXPECT_EQ(seen.params.hwndParent, nullptr);
    EXPECT_EQ(seen.params.hMenu, nullptr);
    EXPECT_EQ(seen.params.hInstance, Instance());
    EXPECT_EQ(seen.params.lpCreateParams, nullptr);

    // As the window stands.
    wchar_t text[128] = {};
    GetWindowTextW(window_, text, 128);
    EXPECT_STREQ(text, L"Norvane Graphics System Diagnostic Tool");
    GetClassNameW(window_, text, 128);
    EXPECT_STREQ(text, kClassName);
    LONG_PTR const style = GetWindowLongPtrW(window_, GWL_STYLE);
    EXPECT_EQ(style & ~static_cast<LONG_PTR>(WS_CLIPSIBLINGS),
              static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    EXPECT_FALSE(IsWindowVisible(window_));
    EXPECT_EQ(GetWindowLongPtrW(window_, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_WINDOWEDGE),
              0);
    EXPECT_EQ(GetAncestor(window_, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetWindow(window_, GW_OWNER), nullptr);
    EXPECT_EQ(GetMenu(window_), nullptr);
    EXPECT_EQ(GetWindow(window_, GW_CHILD), nullptr);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)), Instance());
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC)), &DefWindowProcW);
    EXPECT_EQ(GetWindowLongPtrW(window_, GWLP_USERDATA), 0);
}

TEST_F(HostWindowTest, DestroyHostWindowDestroysTheWindowAndUnregistersTheClass) {
    window_ = CreateHostWindow(Instance());
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(ClassIsRegistered());

    DestroyHostWindow(Instance(), window_);
    EXPECT_FALSE(IsWindow(window_));
    EXPECT_FALSE(ClassIsRegistered());
    EXPECT_EQ(FindWindowW(kClassName, nullptr), nullptr);

    // Both are gone for good: the next run registers and creates afresh.
    window_ = CreateHostWindow(Instance());
    EXPECT_NE(window_, nullptr);
}

TEST_F(HostWindowTest, WhenTheWindowCannotBeCreatedGivesNullAndKeepsTheClass) {
    {
        CreationHook veto(true);
        ASSERT_TRUE(veto.Installed());
        window_ = CreateHostWindow(Instance());
        EXPECT_TRUE(veto.Seen().seen) << "the creation never reached the hook";
    }
    EXPECT_EQ(window_, nullptr);
    EXPECT_EQ(FindWindowW(kClassName, nullptr), nullptr);
    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(Instance(), kClassName, &info)) << "the class was unregistered";
    EXPECT_EQ(info.lpfnWndProc, &DefWindowProcW);
}

}  // namespace
}  // namespace graylark
