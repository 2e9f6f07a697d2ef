// The layout of the "VEXA Supervisor" window, scaled by the height of a window caption.

#include "lib/Trace.h"

namespace kova::vexa {

namespace {

VEXAWindowElement element(const char *className, const char *text, int32_t id, int32_t x, int32_t y,
                          int32_t width, int32_t height) {
    return VEXAWindowElement{className, text, id, VEXARect{x, y, width, height}};
}

}  // namespace

VEXATraceLayout traceLayout(int32_t cy) {
    // Sizes were drawn for captions of up to 20 pixels; taller captions scale everything.
    const int32_t scale = cy <= 20 ? 10 : cy * 10 / 20;
    VEXATraceLayout layout{};
    layout.captionHeight = cy;
    layout.main = element("VEXAClass", "VEXA Supervisor", 0, VEXA_USE_DEFAULT, 200,
                          scale * 402 / 10, cy * 15 + cy / 2);
    layout.clearButton = element("BUTTON", "CLEAR", VEXA_TRACE_CLEAR_ID, 2, 2, 100, 2 * cy);
    layout.firstStatus =
        element("STATIC", "", VEXA_TRACE_FIRST_STATUS_ID, 0, 2 * cy + 4, scale * 40, cy);
    layout.secondStatus =
        element("STATIC", "", VEXA_TRACE_SECOND_STATUS_ID, 0, 3 * cy + 4, scale * 40, cy);
    layout.list =
        element("LISTBOX", "", VEXA_TRACE_LIST_ID, 0, 4 * cy + cy / 2, scale * 40, 10 * cy);
    return layout;
}

int32_t captionHeightOf(const VEXAWindowHook &hook) {
    if (hook.captionHeight) {
        int32_t cy = hook.captionHeight(hook.context);
        if (cy > 0) {
            return cy;
        }
    }
    return VEXA_DEFAULT_CAPTION_HEIGHT;
}

}  // namespace kova::vexa
