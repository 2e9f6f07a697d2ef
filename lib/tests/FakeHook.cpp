/*
 * Fills a window hook table with callbacks that act on a FakeHook and its list of windows. The
 * callbacks capture nothing and get the object back through the context pointer, so it must
 * outlive the use of the table. Handles are addresses of members inside a Window, which the lookup
 * methods turn back into the window; text, list and destroy calls with an unknown handle are
 * logged and otherwise ignored.
 */
#include "lib/tests/FakeHook.h"

namespace kova::vexa::testing {

namespace {

FakeHook &self(void *context) {
    return *static_cast<FakeHook *>(context);
}

}  // namespace

// Windows are freed only here. destroyWindow just marks them, so a test can still inspect a
// destroyed window and no later one can reuse its handles.
FakeHook::~FakeHook() {
    for (Window *w : windows) {
        delete w;
    }
}

FakeHook::Window *FakeHook::byMain(void *main) {
    for (Window *w : windows) {
        if (&w->main == main) {
            return w;
        }
    }
    return nullptr;
}

FakeHook::Window *FakeHook::byList(void *list) {
    for (Window *w : windows) {
        if (&w->listControl == list) {
            return w;
        }
    }
    return nullptr;
}

// Matches either status control; setText then compares the handle again to choose which text to
// store.
FakeHook::Window *FakeHook::byControl(void *control) {
    for (Window *w : windows) {
        if (&w->firstStatusControl == control || &w->secondStatusControl == control) {
            return w;
        }
    }
    return nullptr;
}

VEXAWindowHook FakeHook::hook() {
    VEXAWindowHook h{};
    h.version = VEXA_WINDOW_HOOK_VERSION;
    h.context = this;
    // Read at each call, so a test can change the height after the table was installed.
    h.captionHeight = [](void *c) { return self(c).captionHeight; };
    h.createTraceWindow = [](void *c, const VEXATraceLayout *layout, VEXATraceWindow *handles) {
        FakeHook &f = self(c);
        f.calls.push_back("create");
        // The attempt is already logged, but a failed creation adds no window and leaves the
        // caller's handles untouched.
        if (f.failCreate) {
            return 0;
        }
        // Allocated separately because the handles point into it: growth of the windows vector
        // must not move it.
        auto *w = new Window;
        w->layout = *layout;
        f.windows.push_back(w);
        *handles = VEXATraceWindow{&w->main, &w->clearButton, &w->firstStatusControl,
                                   &w->secondStatusControl, &w->listControl};
        return 1;
    };
    h.setText = [](void *c, void *control, const char *text) {
        FakeHook &f = self(c);
        f.calls.push_back(std::string("setText:") + text);
        // Runs before the text is stored, so a nested call still sees the old one. A hook that
        // itself leads to setText has to stop its own recursion.
        if (f.reenter) {
            f.reenter();
        }
        if (Window *w = f.byControl(control)) {
            (control == &w->firstStatusControl ? w->firstStatus : w->secondStatus) = text;
        }
    };
    h.addLine = [](void *c, void *list, const char *text) {
        FakeHook &f = self(c);
        f.calls.push_back(std::string("add:") + text);
        if (f.reenter) {
            f.reenter();
        }
        if (Window *w = f.byList(list)) {
            w->list.push_back(text);
        }
    };
    h.deleteLine = [](void *c, void *list, int32_t index) {
        FakeHook &f = self(c);
        f.calls.push_back("delete:" + std::to_string(index));
        Window *w = f.byList(list);
        // An index outside the list is logged but removes nothing. A valid one shifts later lines
        // down, while selected keeps its number.
        if (w && index >= 0 && static_cast<size_t>(index) < w->list.size()) {
            w->list.erase(w->list.begin() + index);
        }
    };
    h.selectLine = [](void *c, void *list, int32_t index) {
        FakeHook &f = self(c);
        f.calls.push_back("select:" + std::to_string(index));
        if (f.reenter) {
            f.reenter();
        }
        if (Window *w = f.byList(list)) {
            w->selected = index;
        }
    };
    h.resetList = [](void *c, void *list) {
        FakeHook &f = self(c);
        f.calls.push_back("reset");
        if (Window *w = f.byList(list)) {
            w->list.clear();
            w->selected = -1;
        }
    };
    h.destroyWindow = [](void *c, void *window) {
        FakeHook &f = self(c);
        f.calls.push_back("destroy");
        if (Window *w = f.byMain(window)) {
            w->destroyed = true;
        }
    };
    h.messageBox = [](void *c, const char *caption, const char *text) {
        self(c).boxes.push_back(std::string(caption) + "|" + text);
    };
    h.sendMessage = [](void *c, void *window, uint32_t message, uintptr_t wparam,
                       intptr_t lparam) -> intptr_t {
        // The registration state is sampled during the call, because it may differ by the time a
        // test looks at sent.
        self(c).sent.push_back({window, message, wparam, lparam, VEXAIsDebugRegistered() != 0});
        return 0;
    };
    h.defaultWindowProc = [](void *c, void *, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        self(c).calls.push_back("default:" + std::to_string(message));
        // Being nonzero, the result can be told from the 0 that sendMessage returns, so a test can
        // see that it was passed through.
        return 77;
    };
    return h;
}

}  // namespace kova::vexa::testing
