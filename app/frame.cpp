// One pass of the frame cycle: clear the back buffer, bring the position into range, compose
// the background and the panel, flip, then advance the motion. The flip paces the loop.
#include "app/app.h"

#include "display/composition.h"
#include "display/status_panel.h"
#include "motion/motion.h"
#include "platform/ddraw.h"

void FramePresent() {
    g_motion.displayDevice.primarySurface->Flip(nullptr, DDFLIP_WAIT);
}

void RunFrame() {
    MotionState& s = g_motion;
    DisplayDevice& device = s.displayDevice;
    // Before the first chain and after the release there is nothing to draw into.
    if (device.backBuffer == nullptr) return;

    DDBLTFX fill = {};
    fill.dwSize = sizeof(DDBLTFX);
    fill.dwFillColor = 0;
    device.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);

    // Without a background the shared record keeps the last sizes it was given.
    if (s.backgroundSurface != nullptr) ReadSurfaceSize(s.backgroundSurface, &device.surfaceDesc);
    WrapPosition(int32_t(device.surfaceDesc.dwWidth), int32_t(device.surfaceDesc.dwHeight));

    ComposeBackground();
    if (s.panelVisible == 1) DrawStatusPanel();
    FramePresent();
    AdvanceMotion();
}
