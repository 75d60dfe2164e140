// SPDX-License-Identifier: MIT
// Built into the Windows executable only: the records whose size the program hands the system
// (cbSize, dwSize, the size GetObjectA is given) must have the sizes of this build's system
// headers. The 32-bit sizes are the ones the program was designed with; a toolchain whose
// headers differ fails here, not at run time with a call the system refuses.
#include <cstddef>

#include "platform/ddraw.h"
#include "platform/win32.h"

struct RecordSizes {
    std::size_t windowClass, surfaceDesc, bltFx, bitmap;
};

constexpr RecordSizes kExpected =
    sizeof(void*) == 4 ? RecordSizes{48, 108, 100, 24} : RecordSizes{80, 120, 128, 32};

static_assert(sizeof(WNDCLASSEXA) == kExpected.windowClass, "WNDCLASSEXA has an unexpected size");
static_assert(sizeof(DDSURFACEDESC) == kExpected.surfaceDesc,
              "DDSURFACEDESC has an unexpected size");
static_assert(sizeof(DDBLTFX) == kExpected.bltFx, "DDBLTFX has an unexpected size");
// GetObjectA fills as many bytes of a BITMAP as it is told the record has.
static_assert(sizeof(BITMAP) == kExpected.bitmap, "BITMAP has an unexpected size");
